/*
 * Matches a token to a configured provider by the issuer it claims, makes sure that provider's
 * keys are loaded, then verifies the token against them. Keys and their fetch times live in
 * providers_. One mutex covers the whole check, fetches included, so other callers queue while a
 * provider is being asked.
 */
#include "services/backend/identity_check.h"

#include <spdlog/spdlog.h>

namespace backend {
namespace {

constexpr long long kRefetchSeconds = 60;

}  // namespace

IdentityCheck::IdentityCheck(std::vector<TrustedProvider> providers, DocumentFetch fetch)
    : fetch_(std::move(fetch)) {
    for (TrustedProvider& trusted : providers) providers_.push_back({std::move(trusted), {}, -1});
}

std::string IdentityCheck::accountId(const TrustedProvider& provider,
                                     std::string_view subject) const {
    return provider.name + ":" + std::string(subject);
}

bool IdentityCheck::knowsKey(const Provider& provider, const std::string& kid) const {
    // An empty kid is satisfied by any loaded key, so it leads to a fetch only while the list is
    // empty.
    for (const idtoken::RsaKey& key : provider.keys)
        if (kid.empty() || key.kid == kid) return true;
    return false;
}

void IdentityCheck::refreshKeys(Provider& provider, long long now) {
    if (provider.fetchedAt >= 0 && now - provider.fetchedAt < kRefetchSeconds) return;
    // Stamped before fetching, so a failed attempt uses up the interval too. With fetchedAt at
    // 1000, a call at 1059 returns at once and one at 1060 fetches again.
    provider.fetchedAt = now;
    std::string issuer = provider.trusted.issuer;
    while (!issuer.empty() && issuer.back() == '/') issuer.pop_back();
    auto document = fetch_(issuer + idtoken::kDiscoveryPath);
    auto discovery = document ? idtoken::parseDiscovery(*document) : std::nullopt;
    if (!discovery || discovery->issuer != provider.trusted.issuer) {
        spdlog::warn("identity provider {}: no usable discovery document", provider.trusted.name);
        return;
    }
    auto keySet = fetch_(discovery->jwksUri);
    auto keys = keySet ? idtoken::parseKeySet(*keySet) : std::nullopt;
    if (!keys) {
        spdlog::warn("identity provider {}: no usable key set", provider.trusted.name);
        return;
    }
    // Replaced as a whole, so keys the provider has withdrawn stop counting. The failures above
    // return earlier and leave the old keys in use.
    provider.keys = std::move(*keys);
}

IdentityResult IdentityCheck::check(std::string_view idToken, long long now) {
    std::string issuer = idtoken::unverifiedIssuer(idToken);
    std::lock_guard lock(mutex_);
    for (Provider& provider : providers_) {
        if (provider.trusted.issuer != issuer) continue;
        std::string kid = idtoken::keyIdOf(idToken);
        if (!knowsKey(provider, kid)) refreshKeys(provider, now);
        auto verified = idtoken::verify(
            idToken, provider.keys, {provider.trusted.issuer, provider.trusted.clientId, {}, now});
        if (!verified.ok()) return {std::nullopt, idtoken::describe(verified.failure)};
        return {accountId(provider.trusted, verified.claims->subject), {}};
    }
    return {std::nullopt, "ID token from an issuer not trusted here"};
}

}  // namespace backend
