/*
 * Builds the messages of an authorization code sign-in and reads the answers, keeping no state
 * between calls. The challenge from makePkce goes out in authorizationUrl, while its verifier is
 * held back until tokenRequestBody sends it with the code that readRedirect extracted. The caller
 * must therefore keep the verifier, state and redirect address from the first step to the
 * exchange. readIdToken then takes the token out of the answer without checking its claims or
 * signature.
 */
#include "platform/oidc_flow.h"

#include <nlohmann/json.hpp>

#include "common/sha256.h"
#include "common/text.h"

namespace engine::oidc {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding: "a%2Fb+c" becomes "a/b c". One malformed escape rejects the whole value
// rather than passing it on half decoded.
std::optional<std::string> formDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // Both digits must exist: "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it,
            // while "%41" passes.
            if (i + 2 >= text.size()) return std::nullopt;
            int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The first value of `key` in a query; nullopt when absent or undecodable.
std::optional<std::string> queryValue(std::string_view query, std::string_view key) {
    auto raw = rawQueryValue(query, key);
    if (!raw) return std::nullopt;
    return formDecode(*raw);
}

}  // namespace

// Walks the pairs from the left, comparing keys as written. In "a=1&b&a=2", "a" gives "1" and "b"
// gives an empty view, which differs from nullopt for an absent key. The result points into
// `query` and must not outlive its buffer.
std::optional<std::string_view> rawQueryValue(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t equals = pair.find('=');
        if (pair.substr(0, equals) == key)
            return equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::string pkceChallenge(std::string_view verifier) {
    const auto digest = common::sha256(verifier);
    return idtoken::base64UrlEncode({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

// The challenge hashes the encoded verifier text, not the random bytes, because that text is what
// the token endpoint receives and hashes for comparison.
Pkce makePkce(std::string_view randomBytes) {
    std::string verifier = idtoken::base64UrlEncode(randomBytes);
    return {verifier, pkceChallenge(verifier)};
}

// An endpoint that already carries a query is extended with "&", so its own parameters survive.
std::string authorizationUrl(const AuthorizationRequest& r) {
    std::string separator = r.endpoint.find('?') == std::string::npos ? "?" : "&";
    return r.endpoint + separator +
           "response_type=code&client_id=" + common::percentEncode(r.clientId) +
           "&redirect_uri=" + common::percentEncode(r.redirectUri) +
           "&scope=" + common::percentEncode("openid profile") +
           "&state=" + common::percentEncode(r.state) + "&nonce=" + common::percentEncode(r.nonce) +
           "&code_challenge=" + common::percentEncode(r.codeChallenge) +
           "&code_challenge_method=S256";
}

// Checks path, state, error and code in that order; each early `{}` is a Redirect of kind foreign.
Redirect readRedirect(std::string_view target, std::string_view callbackPath,
                      std::string_view expectedState) {
    size_t question = target.find('?');
    if (target.substr(0, question) != callbackPath || question == std::string_view::npos) return {};
    std::string_view query = target.substr(question + 1);
    // The state ties the answer to this request: anything else is not ours to act on.
    auto state = queryValue(query, "state");
    // An empty expected state is refused explicitly, since a bare "state=" would otherwise equal
    // it.
    if (!state || expectedState.empty() || *state != expectedState) return {};
    if (auto error = queryValue(query, "error")) return {Redirect::Kind::denied, {}, *error};
    auto code = queryValue(query, "code");
    if (!code || code->empty()) return {};
    return {Redirect::Kind::code, *code, {}};
}

std::string tokenRequestBody(std::string_view code, std::string_view redirectUri,
                             std::string_view clientId, std::string_view verifier) {
    return "grant_type=authorization_code&code=" + common::percentEncode(code) +
           "&redirect_uri=" + common::percentEncode(redirectUri) +
           "&client_id=" + common::percentEncode(clientId) +
           "&code_verifier=" + common::percentEncode(verifier);
}

std::optional<std::string> readIdToken(std::string_view tokenResponse) {
    // With exceptions turned off, malformed JSON comes back as a discarded value instead of
    // throwing.
    auto parsed = nlohmann::json::parse(tokenResponse, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    auto token = parsed.find("id_token");
    if (token == parsed.end() || !token->is_string()) return std::nullopt;
    return token->get<std::string>();
}

// The provider prefix keeps equal subjects of two providers apart: "google" and "123" give
// "google:123".
SignedInUser userOf(const Provider& provider, const idtoken::Claims& claims, std::string idToken) {
    return {provider.name, provider.name + ":" + claims.subject, claims.name, claims.picture,
            std::move(idToken)};
}

}  // namespace engine::oidc
