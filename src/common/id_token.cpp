/*
 * Takes a compact JWT apart, decodes its base64url parts and reads the JSON in them, and reads key
 * sets and discovery documents the same way. A full check runs in three steps: splitSigned()
 * yields the bytes to verify, signingCandidates() picks the keys to try, and checkClaims() judges
 * the payload. The signature itself is not checked here, so the caller must do that between the
 * second and third step. Bad input comes back as nullopt, an empty string or a Failure, because
 * JSON is parsed with exceptions turned off. No state is kept between calls.
 */
#include "common/id_token.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace idtoken {
namespace {

using Json = nlohmann::json;

// Checked before any decoding, so an oversized token costs no more than a length comparison;
// exactly 16384 bytes still pass.
constexpr size_t kMaxTokenBytes = 16 * 1024;

// The 6-bit value of one character, or -1 outside the URL alphabet; '+', '/' and a '=' inside the
// text are therefore refused.
int base64UrlValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

std::optional<Json> jsonPart(std::string_view base64Url) {
    auto text = base64UrlDecode(base64Url);
    if (!text) return std::nullopt;
    // The false makes a syntax error yield a discarded value instead of an exception.
    Json parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// A member of another type reads the same as an absent one: empty. Callers that need the member
// test for empty.
std::string textMember(const Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<long long> timeMember(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    double value = found->get<double>();
    // Converting a double that long long cannot hold is undefined, so the range is tested before
    // the cast. Written with the negation so that NaN, which fails both comparisons, is refused
    // too.
    if (!(value > -1e15 && value < 1e15)) return std::nullopt;
    return static_cast<long long>(value);
}

// Issuer, subject and expiry are required; the other claims may be missing and then stay empty.
std::optional<Claims> claimsOf(const Json& payload) {
    Claims claims;
    claims.issuer = textMember(payload, "iss");
    claims.subject = textMember(payload, "sub");
    auto expiry = timeMember(payload, "exp");
    if (claims.issuer.empty() || claims.subject.empty() || !expiry) return std::nullopt;
    claims.expiresAt = *expiry;
    // The claim may be one string or an array of them. Without a usable entry the list stays
    // empty, which checkClaims() reports as wrongAudience, not as malformed.
    if (auto aud = payload.find("aud"); aud != payload.end()) {
        if (aud->is_string()) claims.audiences.push_back(aud->get<std::string>());
        if (aud->is_array())
            for (const Json& one : *aud)
                if (one.is_string()) claims.audiences.push_back(one.get<std::string>());
    }
    claims.nonce = textMember(payload, "nonce");
    claims.name = textMember(payload, "name");
    claims.picture = textMember(payload, "picture");
    return claims;
}

// Views into the caller's token, valid only while that text lives.
struct Parts {
    std::string_view header, payload, signature, signedPart;
};

// Exactly two dots are required. For "aa.bb.cc" the dots are at 2 and 5, giving "aa", "bb", "cc"
// and the signed part "aa.bb". Empty parts pass here and are left to the callers' decoding.
std::optional<Parts> splitToken(std::string_view token) {
    if (token.size() > kMaxTokenBytes) return std::nullopt;
    size_t first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    size_t second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return std::nullopt;
    return Parts{token.substr(0, first), token.substr(first + 1, second - first - 1),
                 token.substr(second + 1), token.substr(0, second)};
}

}  // namespace

std::string base64UrlEncode(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // The exact length without padding: 1 byte gives 2 characters, 2 give 3 and 3 give 4.
    out.reserve((bytes.size() * 4 + 2) / 3);
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Old bits run off the top of the unsigned buffer harmlessly: only the lowest `bits` bits
        // are still to be written.
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(buffer >> bits) & 0x3f];
        }
    }
    // The last 2 or 4 bits are filled up with zeros on the right. The byte 0x4D gives 010011 and
    // 01, which becomes 010000: "TQ".
    if (bits > 0) out += alphabet[(buffer << (6 - bits)) & 0x3f];
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // One character left over after groups of four holds 6 bits, too few for a byte, so no encoder
    // produces that length.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value = base64UrlValue(c);
        if (value < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

// A set without a usable key gives an empty vector, not nullopt; nullopt means the document itself
// has the wrong form.
std::optional<std::vector<RsaKey>> parseKeySet(std::string_view json) {
    Json parsed = Json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    auto keys = parsed.find("keys");
    if (keys == parsed.end() || !keys->is_array()) return std::nullopt;
    std::vector<RsaKey> found;
    for (const Json& key : *keys) {
        if (!key.is_object() || textMember(key, "kty") != "RSA") continue;
        std::string use = textMember(key, "use");
        // "use" is optional in a JWK, so a key that leaves it out is kept.
        if (!use.empty() && use != "sig") continue;
        RsaKey rsa{textMember(key, "kid"), textMember(key, "n"), textMember(key, "e")};
        if (!rsa.n.empty() && !rsa.e.empty()) found.push_back(std::move(rsa));
    }
    return found;
}

// All four members must be non-empty strings. Comparing the issuer with the configured one is left
// to the caller.
std::optional<Discovery> parseDiscovery(std::string_view json) {
    Json parsed = Json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    Discovery found{textMember(parsed, "issuer"), textMember(parsed, "authorization_endpoint"),
                    textMember(parsed, "token_endpoint"), textMember(parsed, "jwks_uri")};
    if (found.issuer.empty() || found.authorizationEndpoint.empty() ||
        found.tokenEndpoint.empty() || found.jwksUri.empty())
        return std::nullopt;
    return found;
}

std::string unverifiedIssuer(std::string_view token) {
    auto parts = splitToken(token);
    if (!parts) return {};
    auto payload = jsonPart(parts->payload);
    return payload ? textMember(*payload, "iss") : std::string();
}

std::string keyIdOf(std::string_view token) {
    auto parts = splitToken(token);
    if (!parts) return {};
    auto header = jsonPart(parts->header);
    return header ? textMember(*header, "kid") : std::string();
}

// Checks the form before the algorithm, so a token with both faults is reported as malformed.
Split splitSigned(std::string_view token) {
    auto parts = splitToken(token);
    if (!parts) return {Failure::malformed, std::nullopt};
    auto header = jsonPart(parts->header);
    auto payload = base64UrlDecode(parts->payload);
    auto signature = base64UrlDecode(parts->signature);
    if (!header || !payload || !signature) return {Failure::malformed, std::nullopt};
    // Parsed only to refuse a payload that is no JSON object; the text is what is handed on, and
    // checkClaims() parses it again.
    auto payloadJson = Json::parse(*payload, nullptr, false);
    if (payloadJson.is_discarded() || !payloadJson.is_object())
        return {Failure::malformed, std::nullopt};
    // The algorithm is fixed here, never taken from the token: "none" or an HMAC keyed
    // with the public key must not pass.
    if (textMember(*header, "alg") != "RS256") return {Failure::wrongAlgorithm, std::nullopt};
    // The parts are copied into strings here, so the result may outlive the token passed in.
    return {Failure::none, SignedToken{textMember(*header, "kid"), std::string(parts->signedPart),
                                       std::move(*signature), std::move(*payload)}};
}

// Keeps the order of the set. A key id that no key carries gives an empty result, even if the set
// has other keys.
std::vector<RsaKey> signingCandidates(const SignedToken& token, const std::vector<RsaKey>& keys) {
    std::vector<RsaKey> found;
    for (const RsaKey& key : keys)
        if (token.keyId.empty() || key.kid == token.keyId) found.push_back(key);
    return found;
}

// Leading zero bytes do not count. For the bytes 00 80 00, first is 1, so one whole byte follows
// the top one (8 bits) and 0x80 adds 8 more: 16.
int modulusBits(const RsaKey& key) {
    auto bytes = base64UrlDecode(key.n);
    if (!bytes) return 0;
    size_t first = bytes->find_first_not_of('\0');
    if (first == std::string::npos) return 0;
    int bits = static_cast<int>(bytes->size() - first - 1) * 8;
    for (auto top = static_cast<unsigned char>((*bytes)[first]); top; top >>= 1) ++bits;
    return bits;
}

// The first claim that fails decides the result, in the order issuer, audience, expiry, nonce.
Verification checkClaims(const SignedToken& token, const Expectation& expected) {
    Json payload = Json::parse(token.payload, nullptr, false);
    auto claims = payload.is_object() ? claimsOf(payload) : std::nullopt;
    if (!claims) return {Failure::malformed, std::nullopt};
    if (claims->issuer != expected.issuer) return {Failure::wrongIssuer, std::nullopt};
    bool audienceOk = false;
    for (const std::string& audience : claims->audiences)
        audienceOk = audienceOk || audience == expected.audience;
    if (!audienceOk) return {Failure::wrongAudience, std::nullopt};
    // The leeway extends the expiry: with expiresAt 1000 and 60 seconds, 1059 is still accepted
    // and 1060 is expired.
    if (claims->expiresAt + expected.leewaySeconds <= expected.now)
        return {Failure::expired, std::nullopt};
    // Without an expected nonce, whatever the token carries is ignored.
    if (expected.nonce && claims->nonce != *expected.nonce)
        return {Failure::wrongNonce, std::nullopt};
    return {Failure::none, std::move(claims)};
}

const char* describe(Failure failure) {
    switch (failure) {
        case Failure::none:
            return "valid";
        case Failure::malformed:
            return "malformed ID token";
        case Failure::wrongAlgorithm:
            return "ID token not signed with RS256";
        case Failure::unknownKey:
            return "ID token signed with an unknown key";
        case Failure::badSignature:
            return "ID token signature does not verify";
        case Failure::wrongIssuer:
            return "ID token from another issuer";
        case Failure::wrongAudience:
            return "ID token for another client";
        case Failure::expired:
            return "ID token expired";
        case Failure::wrongNonce:
            return "ID token nonce does not match";
    }
    // Reached only for a value outside the enumerators; with no default label, compilers can warn
    // when a new one is not handled above.
    return "unknown failure";
}

}  // namespace idtoken
