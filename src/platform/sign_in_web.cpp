// The sign-in in the browser: the same authorization code flow with PKCE as the desktop's,
// with the tab itself going to the provider and back (the page is a public client: no secret).
//   signIn(provider):
//     1. reads the provider's discovery document (fetch);
//     2. keeps {provider, state, nonce, PKCE verifier, redirect, the page's query} in the
//        tab's session storage (sign_in_return.h) and sends the tab to the authorization
//        endpoint with redirect_uri = this page, once the settings have reached IndexedDB.
//   The page the provider sends back (the constructor):
//     3. reads its address: an answer with the kept state is this tab's, anything else is
//        refused; the record goes either way (one use), and the address goes back to what
//        the page was opened with, so a reload or a shared address replays nothing;
//     4. exchanges the code at the token endpoint (fetch, form body, verifier), reads the
//        provider's keys, checks the ID token: its RS256 signature with WebCrypto, then
//        issuer, audience, expiry and nonce;
//     5. keeps the outcome for the sign-in screen, whose signIn() with that provider
//        receives it (resumingProvider()).
// Outcomes wait for poll(), as on the desktop.
#include <emscripten.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>

#include "platform/browser_storage.h"
#include "platform/log.h"
#include "platform/sign_in_oidc.h"
#include "platform/sign_in_return.h"
#include "platform/web_client_fetch.h"

namespace engine {
namespace {

constexpr const char* kKeptKey = "kuzo.signIn";

// clang-format off
// Outside a page (the engine's tests under node) there is no address: nothing comes back.
EM_JS(char*, kuzo_js_sign_in_page, (), {
    var page = typeof location === "undefined" ? "" : location.origin + location.pathname;
    return stringToNewUTF8(page);
});
EM_JS(char*, kuzo_js_sign_in_query, (), {
    return stringToNewUTF8(typeof location === "undefined" ? "" : location.search);
});
// Session storage may be switched off (or full): reads give "", a failed write 0.
EM_JS(char*, kuzo_js_session_get, (const char* key), {
    var value = null;
    try { value = sessionStorage.getItem(UTF8ToString(key)); } catch (e) {}
    return stringToNewUTF8(value === null ? "" : value);
});
EM_JS(int, kuzo_js_session_set, (const char* key, const char* value), {
    try { sessionStorage.setItem(UTF8ToString(key), UTF8ToString(value)); return 1; }
    catch (e) { return 0; }
});
EM_JS(void, kuzo_js_session_remove, (const char* key), {
    try { sessionStorage.removeItem(UTF8ToString(key)); } catch (e) {}
});
EM_JS(void, kuzo_js_replace_address, (const char* address), {
    history.replaceState(history.state, "", UTF8ToString(address));
});
EM_JS(void, kuzo_js_go_to, (const char* address), { location.assign(UTF8ToString(address)); });
// WebCrypto exists only in a secure page (https, or the loopback address).
EM_JS(int, kuzo_js_can_verify, (), {
    return typeof crypto !== "undefined" && crypto.subtle ? 1 : 0;
});
// Checks an RS256 signature with the JWK's n and e; answers kuzo_sign_in_signature_checked.
EM_JS(void, kuzo_js_verify_rs256, (int id, const char* n, const char* e, const char* data,
                                   int dataSize, const char* signature, int signatureSize), {
    var answer = function(holds) { _kuzo_sign_in_signature_checked(id, holds ? 1 : 0); };
    var key = { kty: "RSA", n: UTF8ToString(n), e: UTF8ToString(e), alg: "RS256", ext: true };
    var signed = HEAPU8.slice(data, data + dataSize);
    var bytes = HEAPU8.slice(signature, signature + signatureSize);
    var algorithm = { name: "RSASSA-PKCS1-v1_5", hash: "SHA-256" };
    crypto.subtle.importKey("jwk", key, algorithm, false, ["verify"])
        .then(function(imported) {
            return crypto.subtle.verify(algorithm, imported, bytes, signed);
        })
        .then(answer, function() { answer(false); });
});
// clang-format on

std::string taken(char* text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// The signature checks under way, by the id the browser answers with.
std::map<int, std::function<void(bool)>>& signatureChecks() {
    static std::map<int, std::function<void(bool)>> checks;
    return checks;
}

std::optional<std::string> randomText(size_t bytes) {
    std::string raw(bytes, '\0');
    if (::getentropy(raw.data(), raw.size()) != 0) return std::nullopt;
    return idtoken::base64UrlEncode(raw);
}

long long secondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SignInService::~SignInService() = default;

struct OidcSignIn::Impl {
    OidcSignInOptions options;
    FetchWebClient web;
    std::deque<std::pair<SignInDone, SignInOutcome>> finished;
    int attempt = 0;                      // the latest signIn(); earlier ones are ended
    std::optional<std::string> leaveFor;  // the provider's page, once the settings are stored
    std::vector<int> ownChecks;           // ids in signatureChecks()

    // The sign-in this page came back from: its outcome, once known, waits for the screen.
    struct Resumed {
        std::string provider;
        std::optional<SignInOutcome> outcome;
        SignInDone done;
        bool claimed = false;  // the screen's signIn() has asked for it
    };
    std::optional<Resumed> resumed;

    const oidc::Provider* find(const std::string& name) const {
        for (const oidc::Provider& provider : options.providers)
            if (provider.name == name && !provider.issuer.empty() && !provider.clientId.empty())
                return &provider;
        return nullptr;
    }

    void readDiscovery(const oidc::Provider& provider,
                       std::function<void(std::optional<idtoken::Discovery>, SignInOutcome)> next);
    void begin(const oidc::Provider& provider, int attemptId, SignInDone done);
    void comeBack();
    void exchange(const oidc::Provider& provider, oidc::KeptSignIn kept, std::string code);
    void checkSignature(std::vector<idtoken::RsaKey> keys, idtoken::SignedToken token,
                        std::function<void(bool)> next);
    void resumedEnds(SignInOutcome outcome);
    void end(SignInDone done, SignInOutcome outcome) {
        finished.emplace_back(std::move(done), std::move(outcome));
    }
};

void OidcSignIn::Impl::readDiscovery(
    const oidc::Provider& provider,
    std::function<void(std::optional<idtoken::Discovery>, SignInOutcome)> next) {
    std::string issuer = provider.issuer;
    while (!issuer.empty() && issuer.back() == '/') issuer.pop_back();
    web.download(
        issuer + idtoken::kDiscoveryPath, [provider, next = std::move(next)](WebResponse response) {
            auto discovery = response.ok ? idtoken::parseDiscovery(response.text) : std::nullopt;
            if (!discovery)
                return next(std::nullopt,
                            signInFailed("NetworkError", "the sign-in provider cannot be reached"));
            if (discovery->issuer != provider.issuer)
                return next(std::nullopt, signInFailed("DeveloperError",
                                                       "the sign-in provider is misconfigured"));
            next(std::move(discovery), {});
        });
}

void OidcSignIn::Impl::begin(const oidc::Provider& provider, int attemptId, SignInDone done) {
    readDiscovery(provider, [this, provider, attemptId, done = std::move(done)](
                                std::optional<idtoken::Discovery> discovery,
                                SignInOutcome problem) mutable {
        if (attemptId != attempt) return end(std::move(done), signInCancelled());
        if (!discovery) return end(std::move(done), std::move(problem));
        auto verifierBytes = randomText(32), state = randomText(16), nonce = randomText(16);
        if (!verifierBytes || !state || !nonce)
            return end(std::move(done), signInFailed("InternalError", "no random bytes"));
        // The verifier is the base64url of 32 random bytes, as the desktop's.
        oidc::Pkce pkce{*verifierBytes, oidc::pkceChallenge(*verifierBytes)};
        oidc::KeptSignIn kept{provider.name,
                              *state,
                              *nonce,
                              pkce.verifier,
                              taken(kuzo_js_sign_in_page()),
                              taken(kuzo_js_sign_in_query())};
        // A query that could not be put back as it is (it never is one of ours) stays behind.
        if (!oidc::readKept(oidc::keptText(kept))) kept.pageQuery.clear();
        if (!kuzo_js_session_set(kKeptKey, oidc::keptText(kept).c_str()))
            return end(std::move(done),
                       signInFailed("DeveloperError", "the browser keeps no session storage here"));
        leaveFor =
            oidc::authorizationUrl({discovery->authorizationEndpoint, provider.clientId,
                                    kept.redirectUri, kept.state, kept.nonce, pkce.challenge});
        // `done` is dropped: this page ends, and the one the provider sends back resumes.
    });
}

void OidcSignIn::Impl::comeBack() {
    const std::string page = taken(kuzo_js_sign_in_page());
    const std::string query = taken(kuzo_js_sign_in_query());
    std::optional<oidc::KeptSignIn> kept = oidc::readKept(taken(kuzo_js_session_get(kKeptKey)));
    oidc::Return answer = oidc::readReturn(page, query, kept);
    if (answer.kind == oidc::Return::Kind::none) return;
    kuzo_js_session_remove(kKeptKey);
    if (answer.kind == oidc::Return::Kind::refused) {
        logWarn("a sign-in answer this tab did not ask for was refused");
        kuzo_js_replace_address(page.c_str());
        return;
    }
    kuzo_js_replace_address((page + kept->pageQuery).c_str());
    resumed = Resumed{kept->provider, {}, {}, false};
    if (answer.kind == oidc::Return::Kind::denied)
        return resumedEnds(oidc::outcomeOfDenial(answer.error));
    const oidc::Provider* provider = find(kept->provider);
    if (!provider)
        return resumedEnds(signInFailed("DeveloperError",
                                        "no sign-in provider " + kept->provider + " configured"));
    exchange(*provider, std::move(*kept), std::move(answer.code));
}

void OidcSignIn::Impl::exchange(const oidc::Provider& provider, oidc::KeptSignIn kept,
                                std::string code) {
    readDiscovery(
        provider, [this, provider, kept, code](std::optional<idtoken::Discovery> discovery,
                                               SignInOutcome problem) {
            if (!discovery) return resumedEnds(std::move(problem));
            std::string body =
                oidc::tokenRequestBody(code, kept.redirectUri, provider.clientId, kept.verifier);
            web.post(
                discovery->tokenEndpoint, {}, std::move(body),
                [this, provider, kept, jwksUri = discovery->jwksUri](WebResponse answer) {
                    auto idToken = answer.ok ? oidc::readIdToken(answer.text) : std::nullopt;
                    if (!idToken)
                        return resumedEnds(
                            signInFailed("NetworkError", "the sign-in provider gave no ID token"));
                    web.download(jwksUri, [this, provider, kept,
                                           idToken = *idToken](WebResponse keySet) {
                        auto keys = keySet.ok ? idtoken::parseKeySet(keySet.text) : std::nullopt;
                        if (!keys)
                            return resumedEnds(signInFailed(
                                "NetworkError", "the sign-in provider's keys cannot be read"));
                        idtoken::Split split = idtoken::splitSigned(idToken);
                        if (!split.token)
                            return resumedEnds(
                                signInFailed("InvalidAccount", idtoken::describe(split.failure)));
                        auto candidates = idtoken::signingCandidates(*split.token, *keys);
                        if (candidates.empty())
                            return resumedEnds(signInFailed(
                                "InvalidAccount", idtoken::describe(idtoken::Failure::unknownKey)));
                        if (!kuzo_js_can_verify())
                            return resumedEnds(signInFailed(
                                "DeveloperError", "signing in needs the page served over https"));
                        idtoken::SignedToken token = *split.token;
                        checkSignature(
                            std::move(candidates), token,
                            [this, provider, kept, idToken, token](bool holds) {
                                if (!holds)
                                    return resumedEnds(signInFailed(
                                        "InvalidAccount",
                                        idtoken::describe(idtoken::Failure::badSignature)));
                                auto verified =
                                    idtoken::checkClaims(token, {provider.issuer, provider.clientId,
                                                                 kept.nonce, secondsSinceEpoch()});
                                if (!verified.ok())
                                    return resumedEnds(signInFailed(
                                        "InvalidAccount", idtoken::describe(verified.failure)));
                                SignInOutcome outcome;
                                outcome.kind = SignInOutcome::Kind::signedIn;
                                outcome.user = oidc::userOf(provider, *verified.claims, idToken);
                                resumedEnds(std::move(outcome));
                            });
                    });
                });
        });
}

// Each candidate key in turn until one holds; a key too small never does.
void OidcSignIn::Impl::checkSignature(std::vector<idtoken::RsaKey> keys, idtoken::SignedToken token,
                                      std::function<void(bool)> next) {
    while (!keys.empty() && idtoken::modulusBits(keys.back()) < idtoken::kMinimumModulusBits)
        keys.pop_back();
    if (keys.empty()) return next(false);
    idtoken::RsaKey key = keys.back();
    keys.pop_back();
    static int lastId = 0;
    const int id = ++lastId;
    ownChecks.push_back(id);
    signatureChecks()[id] = [this, keys = std::move(keys), token,
                             next = std::move(next)](bool holds) mutable {
        if (holds) return next(true);
        checkSignature(std::move(keys), std::move(token), std::move(next));
    };
    kuzo_js_verify_rs256(id, key.n.c_str(), key.e.c_str(), token.signedPart.data(),
                         static_cast<int>(token.signedPart.size()), token.signature.data(),
                         static_cast<int>(token.signature.size()));
}

void OidcSignIn::Impl::resumedEnds(SignInOutcome outcome) {
    if (!resumed) return;
    if (resumed->claimed) {
        finished.emplace_back(std::move(resumed->done), std::move(outcome));
        resumed.reset();
        return;
    }
    resumed->outcome = std::move(outcome);
}

OidcSignIn::OidcSignIn(OidcSignInOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->comeBack();
}

OidcSignIn::~OidcSignIn() {
    for (int id : impl_->ownChecks) signatureChecks().erase(id);
}

bool OidcSignIn::hasProvider(const std::string& provider) const {
    return impl_->find(provider) != nullptr;
}

std::string OidcSignIn::resumingProvider() const {
    const auto& resumed = impl_->resumed;
    return resumed && !resumed->claimed ? resumed->provider : std::string();
}

void OidcSignIn::signIn(const std::string& providerName, SignInDone done) {
    auto& resumed = impl_->resumed;
    if (resumed && !resumed->claimed && resumed->provider == providerName) {
        resumed->claimed = true;
        if (!resumed->outcome) {
            resumed->done = std::move(done);
            return;
        }
        impl_->finished.emplace_back(std::move(done), std::move(*resumed->outcome));
        resumed.reset();
        return;
    }
    const oidc::Provider* provider = impl_->find(providerName);
    if (!provider) {
        impl_->finished.emplace_back(
            std::move(done),
            signInFailed("DeveloperError", "no sign-in provider " + providerName + " configured"));
        return;
    }
    // A new sign-in ends the one under way (it completes as cancelled).
    impl_->leaveFor.reset();
    impl_->begin(*provider, ++impl_->attempt, std::move(done));
}

void OidcSignIn::poll() {
    impl_->web.poll();
    // The page ends when it goes to the provider: only once what it stored is in IndexedDB.
    if (impl_->leaveFor && !browser_storage::writing()) {
        std::string address = std::move(*impl_->leaveFor);
        impl_->leaveFor.reset();
        kuzo_js_go_to(address.c_str());
    }
    std::deque<std::pair<SignInDone, SignInOutcome>> ready;
    ready.swap(impl_->finished);
    for (auto& [done, outcome] : ready) {
        if (outcome.kind == SignInOutcome::Kind::failed)
            logWarn("sign-in failed: " + outcome.error);
        if (done) done(std::move(outcome));
    }
}

}  // namespace engine

extern "C" EMSCRIPTEN_KEEPALIVE void kuzo_sign_in_signature_checked(int id, int holds) {
    auto& checks = engine::signatureChecks();
    auto found = checks.find(id);
    if (found == checks.end()) return;  // its sign-in service is gone
    std::function<void(bool)> next = std::move(found->second);
    checks.erase(found);
    next(holds != 0);
}
