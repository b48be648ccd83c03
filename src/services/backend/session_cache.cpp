/*
 * Remembers which player a token hash belongs to and until when, in one map under a mutex.
 */
#include "services/backend/session_cache.h"

namespace backend {

std::optional<std::string> SessionCache::find(const std::string& tokenHash, long long now) const {
    std::lock_guard lock(mutex_);
    auto found = kept_.find(tokenHash);
    // An entry is already expired when `now` equals its expiry time. It is not erased here, only
    // passed over.
    if (found == kept_.end() || found->second.expiresAt <= now) return std::nullopt;
    return found->second.playerId;
}

void SessionCache::remember(const std::string& tokenHash, const std::string& playerId,
                            long long expiresAt) {
    std::lock_guard lock(mutex_);
    // At the bound the whole map is emptied, which keeps its size limited without tracking use.
    if (kept_.size() >= kMaxKept) kept_.clear();
    kept_.insert_or_assign(tokenHash, Kept{playerId, expiresAt});
}

void SessionCache::forget(const std::string& tokenHash) {
    std::lock_guard lock(mutex_);
    kept_.erase(tokenHash);
}

}  // namespace backend
