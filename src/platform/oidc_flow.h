// The steps of the desktop sign-in (OAuth 2.0 authorization code with PKCE over a loopback
// redirect, then the ID token's checks) as pure functions, so that each can be tested
// without a browser or a provider. sign_in_oidc.cpp strings them together.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/id_token.h"
#include "platform/sign_in.h"

namespace engine::oidc {

struct Provider {
    std::string name;      // account prefix ("google")
    std::string issuer;    // discovery at issuer + "/.well-known/openid-configuration"
    std::string clientId;  // a public client: no secret, PKCE instead
};

// PKCE (RFC 7636, S256): the verifier from 32 random bytes, the challenge its SHA-256.
struct Pkce {
    std::string verifier;
    std::string challenge;
};
Pkce makePkce(std::string_view randomBytes);
std::string pkceChallenge(std::string_view verifier);

// The address the browser opens.
struct AuthorizationRequest {
    std::string endpoint;
    std::string clientId;
    std::string redirectUri;
    std::string state;
    std::string nonce;
    std::string codeChallenge;
};
std::string authorizationUrl(const AuthorizationRequest& request);

// The first value of `key` in a query ("a=1&b=2", no leading '?'), as written (not decoded);
// nullopt when absent.
std::optional<std::string_view> rawQueryValue(std::string_view query, std::string_view key);

// What came back on the loopback redirect, read from its request target.
struct Redirect {
    enum class Kind { code, denied, foreign };
    Kind kind = Kind::foreign;  // foreign: not the answer to this request (wrong state, no code)
    std::string code;
    std::string error;  // the provider's "error" value when denied
};
Redirect readRedirect(std::string_view target, std::string_view callbackPath,
                      std::string_view expectedState);

// The form body of the code exchange at the token endpoint.
std::string tokenRequestBody(std::string_view code, std::string_view redirectUri,
                             std::string_view clientId, std::string_view verifier);
// The "id_token" of a token endpoint answer; nullopt when there is none.
std::optional<std::string> readIdToken(std::string_view tokenResponse);

// The signed-in user of a verified token.
SignedInUser userOf(const Provider& provider, const idtoken::Claims& claims, std::string idToken);

}  // namespace engine::oidc
