#include "services/backend/rank_index.h"

#include <mutex>

namespace backend {

void RankIndex::insert(RankKey key) {
    std::unique_lock lock(mutex_);
    if (tree_.insert(entryOf(key)).second) ++size_;
}

void RankIndex::erase(RankKey key) {
    std::unique_lock lock(mutex_);
    if (tree_.erase(entryOf(key))) --size_;
}

void RankIndex::move(RankKey from, RankKey to) {
    std::unique_lock lock(mutex_);
    if (tree_.erase(entryOf(from))) --size_;
    if (tree_.insert(entryOf(to)).second) ++size_;
}

void RankIndex::clear() {
    std::unique_lock lock(mutex_);
    tree_.clear();
    size_ = 0;
}

long long RankIndex::rankOf(RankKey key) const {
    std::shared_lock lock(mutex_);
    return static_cast<long long>(tree_.order_of_key(entryOf(key))) + 1;
}

long long RankIndex::size() const {
    std::shared_lock lock(mutex_);
    return size_;
}

}  // namespace backend
