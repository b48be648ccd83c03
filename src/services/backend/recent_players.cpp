/*
 * Keeps the entries in a list ordered by use, with two maps of iterators into it, by account
 * identifier and by row number. One mutex guards all three, and an entry is added to or removed
 * from all of them together. Callers read the generation before their database read and hand it
 * back when storing the result.
 */
#include "services/backend/recent_players.h"

namespace backend {

std::optional<RecentPlayer> RecentPlayers::find(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto found = byId_.find(id);
    if (found == byId_.end()) return std::nullopt;
    // Splicing relinks the node without copying it, so the iterators in both maps stay valid.
    order_.splice(order_.begin(), order_, found->second);
    return found->second->player;
}

std::uint64_t RecentPlayers::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void RecentPlayers::remember(const std::string& id, RecentPlayer player, std::uint64_t readAt) {
    std::lock_guard lock(mutex_);
    // With a capacity of 0 the eviction loop below would reach for the last entry of an empty
    // list.
    if (capacity_ == 0 || readAt != generation_) return;
    // The old entry goes first because emplace leaves an existing key as it is.
    if (auto held = byId_.find(id); held != byId_.end()) eraseLocked(held->second);
    // A row read under another account would be a fault of the store; keep the newest.
    if (auto held = byRow_.find(player.row); held != byRow_.end()) eraseLocked(held->second);
    while (order_.size() >= capacity_) eraseLocked(std::prev(order_.end()));
    long long row = player.row;
    order_.push_front({id, std::move(player)});
    byId_.emplace(id, order_.begin());
    byRow_.emplace(row, order_.begin());
}

void RecentPlayers::forgetRow(long long row) {
    std::lock_guard lock(mutex_);
    // Raised even when the row is not kept, since a read under way may carry its old name.
    ++generation_;
    if (auto held = byRow_.find(row); held != byRow_.end()) eraseLocked(held->second);
}

void RecentPlayers::forgetPlayer(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (auto held = byId_.find(id); held != byId_.end()) eraseLocked(held->second);
}

void RecentPlayers::clear() {
    std::lock_guard lock(mutex_);
    ++generation_;
    byId_.clear();
    byRow_.clear();
    order_.clear();
}

size_t RecentPlayers::size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

void RecentPlayers::eraseLocked(Order::iterator kept) {
    byId_.erase(kept->id);
    byRow_.erase(kept->player.row);
    // Last, because the two keys above are read from this node.
    order_.erase(kept);
}

}  // namespace backend
