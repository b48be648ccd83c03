// Checking an OpenID Connect ID token (a JWT signed with RS256) against the keys its
// provider publishes (a JWKS document). Shared by the client, which checks the token it
// received, and kuzo-backend, which checks the token a client presents at registration.
// No I/O: the caller fetches the key set and passes the time. verify() (id_token_rs256.cpp)
// checks the signature with OpenSSL; the browser, which has none, checks it with WebCrypto
// between splitSigned() and checkClaims(), the steps verify() is made of.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace idtoken {

// One RSA public key of a key set; n and e as the JWK carries them (base64url).
struct RsaKey {
    std::string kid;
    std::string n;
    std::string e;
};

// The RSA signing keys of a JWKS document (other key types and uses are skipped);
// nullopt when the text is not a key set.
std::optional<std::vector<RsaKey>> parseKeySet(std::string_view json);

// What a provider's discovery document (issuer + "/.well-known/openid-configuration")
// tells. nullopt when a member is missing; `issuer` must equal the configured issuer.
struct Discovery {
    std::string issuer;
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string jwksUri;
};
std::optional<Discovery> parseDiscovery(std::string_view json);
inline constexpr const char* kDiscoveryPath = "/.well-known/openid-configuration";

struct Claims {
    std::string issuer;
    std::string subject;
    std::vector<std::string> audiences;
    std::string nonce;  // empty when the token carries none
    long long expiresAt = 0;
    std::string name;
    std::string picture;
};

// What the token must say to be accepted.
struct Expectation {
    std::string issuer;
    std::string audience;
    std::optional<std::string> nonce;  // set: the token's nonce must equal it
    long long now = 0;                 // seconds since the epoch
    long long leewaySeconds = 60;      // clock skew allowed on the expiry
};

enum class Failure {
    none,
    malformed,       // not three base64url parts of JSON, or a required claim missing
    wrongAlgorithm,  // anything but RS256 (in particular "none")
    unknownKey,      // no key of the set matches the token's "kid"
    badSignature,
    wrongIssuer,
    wrongAudience,
    expired,
    wrongNonce,
};

struct Verification {
    Failure failure = Failure::none;
    std::optional<Claims> claims;  // set only when failure == none
    bool ok() const { return failure == Failure::none; }
};

Verification verify(std::string_view token, const std::vector<RsaKey>& keys,
                    const Expectation& expected);

// A token taken apart for its signature check: its parts decode and its algorithm is RS256.
struct SignedToken {
    std::string keyId;       // the header's "kid"; empty when it names none
    std::string signedPart;  // header "." payload: the bytes the signature covers
    std::string signature;   // the signature's bytes
    std::string payload;     // the payload's JSON text
};
struct Split {
    Failure failure = Failure::none;  // malformed or wrongAlgorithm when there is no token
    std::optional<SignedToken> token;
};
Split splitSigned(std::string_view token);
// The keys of the set that may have signed it: those of its "kid", or all when it names
// none. None: Failure::unknownKey.
std::vector<RsaKey> signingCandidates(const SignedToken& token, const std::vector<RsaKey>& keys);
// A key below this size never verifies anything.
inline constexpr int kMinimumModulusBits = 2048;
int modulusBits(const RsaKey& key);  // 0 when its modulus does not decode
// Once the signature has held: the claims against what is expected.
Verification checkClaims(const SignedToken& token, const Expectation& expected);

// A short English description of a failure, for logs and status lines.
const char* describe(Failure failure);

// The "iss" of a token's payload, read without any check: only to pick the provider whose
// keys then verify it. Empty when it cannot be read.
std::string unverifiedIssuer(std::string_view token);

// The "kid" of a token's header, empty when it has none or cannot be read (used to decide
// whether a cached key set must be fetched again).
std::string keyIdOf(std::string_view token);

// base64url without padding (RFC 7515), as JWTs and PKCE use it.
std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);

}  // namespace idtoken
