/*
 * A mutex-guarded map from row to name, with a counter that rises at each forget() or clear() so
 * that remember() can tell when a read has gone stale.
 */
#include "services/backend/player_names.h"

namespace backend {

std::optional<PlayerName> PlayerNames::find(long long row) const {
    std::lock_guard lock(mutex_);
    auto found = names_.find(row);
    if (found == names_.end()) return std::nullopt;
    return found->second;
}

std::uint64_t PlayerNames::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void PlayerNames::remember(long long row, PlayerName name, std::uint64_t readAt) {
    std::lock_guard lock(mutex_);
    if (readAt != generation_) return;
    if (names_.size() >= kMaxKept) names_.clear();
    names_.insert_or_assign(row, std::move(name));
}

void PlayerNames::forget(long long row) {
    std::lock_guard lock(mutex_);
    // Counted even when the row is not kept: a read of it may be under way.
    ++generation_;
    names_.erase(row);
}

void PlayerNames::clear() {
    std::lock_guard lock(mutex_);
    ++generation_;
    names_.clear();
}

}  // namespace backend
