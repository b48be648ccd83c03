// What kuzo-backend keeps beside the players: its session tokens (only their hashes) and
// the short invitation links. Same durability rules as PlayerStore.
#pragma once

#include <optional>
#include <string>

namespace backend {

class SessionStore {
  public:
    virtual ~SessionStore() = default;
    // Keeps a session; sessions expired by `now` are dropped on the way.
    virtual void saveSession(const std::string& tokenHash, const std::string& playerId,
                             long long expiresAt, long long now) = 0;
    // The player of a session that has not expired by `now`.
    virtual std::optional<std::string> sessionPlayer(const std::string& tokenHash,
                                                     long long now) = 0;
    // Takes away a session that has not expired by `now` and answers its player; of two
    // callers taking the same one, only one gets it.
    virtual std::optional<std::string> takeSession(const std::string& tokenHash, long long now) = 0;
};

class LinkStore {
  public:
    virtual ~LinkStore() = default;
    // False (nothing written) when the code is already taken.
    virtual bool saveLink(const std::string& code, const std::string& target) = 0;
    virtual std::optional<std::string> findLink(const std::string& code) = 0;
};

}  // namespace backend
