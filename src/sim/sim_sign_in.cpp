/*
 * Signs one simulated player in by passing strings through four steps: discovery, the authorize
 * request, the code exchange and the reading of the token's subject. Each step needs the value the
 * step before it produced, and the first one that yields nothing ends the run with a text naming
 * it. The requests go through the caller's blocking function and the randomness through the
 * caller's source, so nothing is kept between calls.
 */
#include "sim/sim_sign_in.h"

#include <nlohmann/json.hpp>

#include "common/id_token.h"
#include "common/text.h"
#include "platform/oidc_flow.h"

namespace card::kuzo::quelmar::sim {
namespace {

constexpr const char* kCallbackPath = "/callback";
// Never listened on: the code is read from the redirect itself.
constexpr const char* kRedirectUri = "http://127.0.0.1:9/callback";

// The upper bound of range is exclusive, so each byte falls in 0 to 255.
std::string randomBytes(engine::RandomSource& random, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(random.range(0, 256)));
    return bytes;
}

// The path and query of an absolute address ("/callback?code=..."), or "" without one.
std::string targetOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    const size_t path = url.find('/', scheme + 3);
    return path == std::string::npos ? std::string() : url.substr(path);
}

SignedIn failed(std::string step) {
    return {std::nullopt, {}, std::move(step)};
}

// Takes the middle of the token's dot-separated parts and reads "sub" from its JSON. A missing
// dot, bad base64, bad JSON or a "sub" that is not a string gives "", which signInAs reports as a
// failed step.
std::string subjectOf(const std::string& token) {
    const size_t first = token.find('.');
    const size_t second = token.find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos) return {};
    auto payload = idtoken::base64UrlDecode(token.substr(first + 1, second - first - 1));
    if (!payload) return {};
    // With exceptions turned off, bad JSON becomes a discarded value, which the is_object test
    // below turns away.
    const auto claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object() || !claims.contains("sub") || !claims["sub"].is_string()) return {};
    return claims["sub"].get<std::string>();
}

}  // namespace

SignedIn signInAs(const BlockingRequest& request, const LocalSignIn& provider,
                  const std::string& name, engine::RandomSource& random) {
    const engine::WebResponse document =
        request(provider.issuer + idtoken::kDiscoveryPath, {}, {}, true);
    const auto discovery = document.ok ? idtoken::parseDiscovery(document.text) : std::nullopt;
    // The comparison is exact, so an issuer that differs by a trailing slash alone already fails
    // here.
    if (!discovery || discovery->issuer != provider.issuer)
        return failed("no discovery document at " + provider.issuer);
    const engine::oidc::Pkce pkce = engine::oidc::makePkce(randomBytes(random, 32));
    const std::string state = idtoken::base64UrlEncode(randomBytes(random, 16));
    const std::string nonce = idtoken::base64UrlEncode(randomBytes(random, 16));
    // The name is percent-encoded so that a space or "&" in it cannot break up the query.
    const std::string authorize =
        engine::oidc::authorizationUrl({discovery->authorizationEndpoint, provider.clientId,
                                        kRedirectUri, state, nonce, pkce.challenge}) +
        "&name=" + common::percentEncode(name);
    // An unset `get` keeps the redirect from being followed; its Location header, which carries
    // the code, is what the next step reads.
    const engine::WebResponse redirect = request(authorize, {}, "", false);
    const engine::oidc::Redirect answer =
        engine::oidc::readRedirect(targetOf(redirect.header("location")), kCallbackPath, state);
    if (answer.kind != engine::oidc::Redirect::Kind::code)
        return failed("no code from " + discovery->authorizationEndpoint + " (HTTP " +
                      std::to_string(redirect.status) + ")");
    // The exchange repeats the redirect address of the authorize request and adds the verifier
    // behind the challenge sent there, as the code flow with PKCE demands.
    const engine::WebResponse token = request(
        discovery->tokenEndpoint, {{"Content-Type", "application/x-www-form-urlencoded"}},
        engine::oidc::tokenRequestBody(answer.code, kRedirectUri, provider.clientId, pkce.verifier),
        false);
    auto idToken = token.ok ? engine::oidc::readIdToken(token.text) : std::nullopt;
    if (!idToken) return failed("no ID token from " + discovery->tokenEndpoint);
    std::string subject = subjectOf(*idToken);
    if (subject.empty()) return failed("an ID token without a subject");
    return {std::move(idToken), std::move(subject), {}};
}

}  // namespace card::kuzo::quelmar::sim
