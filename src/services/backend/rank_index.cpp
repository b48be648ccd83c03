#include "services/backend/rank_index.h"

#include <mutex>

namespace backend {

void RankIndex::insert(RankKey key) {
    std::unique_lock lock(mutex_);
    tree_.insert(entryOf(key));
}

void RankIndex::erase(RankKey key) {
    std::unique_lock lock(mutex_);
    tree_.erase(entryOf(key));
}

void RankIndex::move(RankKey from, RankKey to) {
    std::unique_lock lock(mutex_);
    tree_.erase(entryOf(from));
    tree_.insert(entryOf(to));
}

void RankIndex::clear() {
    std::unique_lock lock(mutex_);
    tree_.clear();
}

long long RankIndex::rankOf(RankKey key) const {
    std::shared_lock lock(mutex_);
    return static_cast<long long>(tree_.order_of_key(entryOf(key))) + 1;
}

long long RankIndex::size() const {
    std::shared_lock lock(mutex_);
    return static_cast<long long>(tree_.size());
}

}  // namespace backend
