// Sessions this process has seen valid, kept until they expire, so that the session check
// of a write needs no read. Sessions are only ever added and end only by expiring (a token
// is never saved again under another player or an earlier expiry), so a kept entry stays
// true until its expiry; a session made by another process is read from the database on
// first use. A session taken away early (a renewal token, used) is forgotten here too.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace backend {

class SessionCache {
  public:
    // The player, when the session is kept and has not expired by `now`.
    std::optional<std::string> find(const std::string& tokenHash, long long now) const;
    void remember(const std::string& tokenHash, const std::string& playerId, long long expiresAt);
    void forget(const std::string& tokenHash);

  private:
    static constexpr size_t kMaxKept = 200000;  // about 30 MB; past it, it starts again
    struct Kept {
        std::string playerId;
        long long expiresAt = 0;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;
};

}  // namespace backend
