// A least-recently-used map with a bound on its entry count: the renderer's caches of
// fonts, generated pictures and text textures stay small however many sizes and texts a
// game shows over time. Values are destroyed when evicted.
#pragma once

#include <list>
#include <map>
#include <utility>

namespace engine {

template <typename Key, typename Value>
class LruCache {
  public:
    explicit LruCache(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // The value for `key`, marked as just used; nullptr when absent.
    Value* find(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }

    // Stores `value` under `key` (replacing an old one), evicting the least recently used
    // entries beyond the capacity.
    Value& insert(const Key& key, Value value) {
        if (auto it = index_.find(key); it != index_.end()) {
            order_.erase(it->second);
            index_.erase(it);
        }
        order_.emplace_front(key, std::move(value));
        index_[key] = order_.begin();
        while (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return order_.front().second;
    }

    size_t size() const { return order_.size(); }
    void clear() {
        index_.clear();
        order_.clear();
    }

  private:
    using Entry = std::pair<Key, Value>;
    size_t capacity_;
    std::list<Entry> order_;  // most recently used first
    std::map<Key, typename std::list<Entry>::iterator> index_;
};

}  // namespace engine
