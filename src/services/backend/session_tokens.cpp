/*
 * Makes random tokens, saves them in the store under their hash, and finds the player again by
 * hashing what is presented. Both issue and grant go through make, which saves before it returns,
 * so a caller never holds a token the store did not take. The caller passes the current time into
 * each call, in seconds like the lifetimes, and the store applies the expiry.
 */
#include "services/backend/session_tokens.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "common/id_token.h"

namespace backend {
namespace {

constexpr size_t kTokenBytes = 32;
// A token made here is at most 44 characters (32 bytes in base64url), so anything over 128 is
// refused before any hashing.
constexpr size_t kMaxPresentedBytes = 128;
// Renewal tokens are kept beside the sessions under hashes of their own form, so that one
// can never be presented as the other.
constexpr const char* kRenewalPrefix = "renewal:";

}  // namespace

std::string sha256Hex(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : digest) {
        // High half first: byte 0xa7 becomes "a7", and 32 bytes make 64 characters.
        out += hex[byte >> 4];
        out += hex[byte & 0xf];
    }
    return out;
}

SessionTokens::SessionTokens(SessionStore& store, long long lifetimeSeconds,
                             long long renewalSeconds)
    : store_(store), lifetimeSeconds_(lifetimeSeconds), renewalSeconds_(renewalSeconds) {}

IssuedSession SessionTokens::make(const std::string& hashPrefix, const std::string& playerId,
                                  long long lifetime, long long now) {
    std::array<unsigned char, kTokenBytes> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a session token");
    IssuedSession session{
        idtoken::base64UrlEncode({reinterpret_cast<const char*>(bytes.data()), bytes.size()}),
        now + lifetime};
    // The prefix stays outside the hash. A session lookup uses the bare 64 hex digits, so it
    // cannot match a renewal row.
    store_.saveSession(hashPrefix + sha256Hex(session.token), playerId, session.expiresAt, now);
    return session;
}

IssuedSession SessionTokens::issue(const std::string& playerId, long long now) {
    return make("", playerId, lifetimeSeconds_, now);
}

IssuedGrant SessionTokens::grant(const std::string& playerId, long long now) {
    IssuedGrant grant{issue(playerId, now), {}};
    // With renewals off, the renewal keeps an empty token and expiry 0.
    if (renewalSeconds_ > 0) grant.renewal = make(kRenewalPrefix, playerId, renewalSeconds_, now);
    return grant;
}

std::optional<std::string> SessionTokens::playerOf(std::string_view token, long long now) const {
    if (token.empty() || token.size() > kMaxPresentedBytes) return std::nullopt;
    return store_.sessionPlayer(sha256Hex(token), now);
}

std::optional<std::pair<std::string, IssuedGrant>> SessionTokens::renew(
    std::string_view renewalToken, long long now) {
    if (renewalSeconds_ <= 0 || renewalToken.empty() || renewalToken.size() > kMaxPresentedBytes)
        return std::nullopt;
    // Taken before the new grant is made: when two calls race with one token, only the call whose
    // delete removed the row gets a player.
    auto player = store_.takeSession(kRenewalPrefix + sha256Hex(renewalToken), now);
    if (!player) return std::nullopt;
    return std::pair{*player, grant(*player, now)};
}

}  // namespace backend
