/*
 * Keeps two views of the same data under one shared mutex: a vector giving each row's current key,
 * and a counting tree of those keys sorted in rank order. Changes go through setLocked, which
 * alters both together, so a reader holding the shared lock can take a key from the vector and
 * look it up in the tree.
 */
#include "services/backend/rank_index.h"

#include <cassert>
#include <mutex>

namespace backend {

namespace {
constexpr RankKey kNoPlace{0, -1};
}  // namespace

// The caller holds mutex_ in either mode. The pointer leads into places_, so it must not be used
// after a resize or after the lock is released.
const RankKey* RankIndex::heldLocked(long long row) const {
    if (row < 0 || static_cast<size_t>(row) >= places_.size()) return nullptr;
    const RankKey& key = places_[static_cast<size_t>(row)];
    return key.reached < 0 ? nullptr : &key;
}

void RankIndex::setLocked(long long row, std::optional<RankKey> key) {
    assert(row >= 0 && "row numbers are never negative");
    // The old entry is found through the key still in places_, so it must go before that slot is
    // overwritten; otherwise the row would stay in the tree twice.
    if (const RankKey* held = heldLocked(row)) {
        if (tree_.erase(entryOf(*held))) --size_;
    }
    if (static_cast<size_t>(row) >= places_.size()) {
        // Grows by half or to fit: with 100 slots, row 100 gives 150 and row 400 gives 401.
        size_t grown = std::max(places_.size() * 3 / 2, static_cast<size_t>(row) + 1);
        places_.resize(grown, kNoPlace);
    }
    places_[static_cast<size_t>(row)] = key.value_or(kNoPlace);
    if (key && tree_.insert({entryOf(*key), row}).second) ++size_;
}

void RankIndex::place(long long row, RankKey key) {
    if (row < 0) return;
    {
        // Most places are already held (every rank answer offers its row's): no need to
        // stop the readers for those.
        std::shared_lock lock(mutex_);
        const RankKey* held = heldLocked(row);
        if (held && held->reached >= key.reached) return;
    }
    // Another writer may have placed the row between the two locks, so the check is made again.
    std::unique_lock lock(mutex_);
    const RankKey* held = heldLocked(row);
    if (held && held->reached >= key.reached) return;
    setLocked(row, key);
}

void RankIndex::clear() {
    std::unique_lock lock(mutex_);
    tree_.clear();
    places_.clear();
    size_ = 0;
}

long long RankIndex::rankOf(RankKey key) const {
    std::shared_lock lock(mutex_);
    // Counts the entries strictly before the key: with (score, reached) of (50, 3), (40, 1) and
    // (40, 2) held, the last has two before it and ranks 3.
    return static_cast<long long>(tree_.order_of_key(entryOf(key))) + 1;
}

std::optional<RankKey> RankIndex::keyOf(long long row) const {
    std::shared_lock lock(mutex_);
    const RankKey* held = heldLocked(row);
    if (!held) return std::nullopt;
    return *held;
}

RankSnapshot RankIndex::snapshot(long long row, unsigned topCount) const {
    std::shared_lock lock(mutex_);
    RankSnapshot view;
    if (const RankKey* held = heldLocked(row))
        view.self =
            RankedRow{row, *held, static_cast<long long>(tree_.order_of_key(entryOf(*held))) + 1};
    view.top.reserve(topCount);
    long long rank = 0;
    for (auto it = tree_.begin(); it != tree_.end() && view.top.size() < topCount; ++it)
        view.top.push_back({it->second, {-it->first.first, it->first.second}, ++rank});
    return view;
}

long long RankIndex::size() const {
    std::shared_lock lock(mutex_);
    return size_;
}

}  // namespace backend
