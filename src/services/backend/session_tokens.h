// The backend's own session tokens: handed out at a verified registration, carried by
// every later write. A token is 32 random bytes (base64url); only its SHA-256 is stored,
// so a copy of the database lets no one act as a player.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "services/backend/grants_storage.h"

namespace backend {

struct IssuedSession {
    std::string token;
    long long expiresAt = 0;
};

// A session with the renewal token that replaces it when it has expired.
struct IssuedGrant {
    IssuedSession session;
    IssuedSession renewal;
};

class SessionTokens {
  public:
    // Renewal tokens live `renewalSeconds`; 0: no renewal tokens are issued.
    SessionTokens(SessionStore& store, long long lifetimeSeconds, long long renewalSeconds = 0);

    IssuedSession issue(const std::string& playerId, long long now);
    // A session and its renewal token (none when renewals are off).
    IssuedGrant grant(const std::string& playerId, long long now);
    // The player a presented token was issued to, when it is known and not expired.
    std::optional<std::string> playerOf(std::string_view token, long long now) const;
    // A new grant for the player of a valid renewal token, which is then used up: a
    // renewal token is good once, and a session token is never one.
    std::optional<std::pair<std::string, IssuedGrant>> renew(std::string_view renewalToken,
                                                             long long now);

  private:
    IssuedSession make(const std::string& hashPrefix, const std::string& playerId,
                       long long lifetime, long long now);

    SessionStore& store_;
    long long lifetimeSeconds_;
    long long renewalSeconds_;
};

// Lowercase hex SHA-256 of the text.
std::string sha256Hex(std::string_view text);

}  // namespace backend
