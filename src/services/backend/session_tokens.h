// The backend's own session tokens: handed out at a verified registration, carried by
// every later write. A token is 32 random bytes (base64url); only its SHA-256 is stored,
// so a copy of the database lets no one act as a player.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/backend/grants_storage.h"

namespace backend {

struct IssuedSession {
    std::string token;
    long long expiresAt = 0;
};

class SessionTokens {
  public:
    SessionTokens(SessionStore& store, long long lifetimeSeconds);

    IssuedSession issue(const std::string& playerId, long long now);
    // The player a presented token was issued to, when it is known and not expired.
    std::optional<std::string> playerOf(std::string_view token, long long now) const;

  private:
    SessionStore& store_;
    long long lifetimeSeconds_;
};

// Lowercase hex SHA-256 of the text.
std::string sha256Hex(std::string_view text);

}  // namespace backend
