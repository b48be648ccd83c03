// The order of the rank list kept in memory: score descending, then `reached` ascending
// (who reached the score first). A balanced tree whose nodes count their subtrees answers
// "how many players are ranked before this one" in O(log N) however the scores spread; a
// count per score would need a sum over every higher score.
//
// Rebuilt from the store on start and kept in step with every write. Safe to call from
// several threads.
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <functional>
#include <shared_mutex>
#include <utility>

namespace backend {

struct RankKey {
    double score = 0;
    long long reached = 0;  // unique per player
};

class RankIndex {
  public:
    void insert(RankKey key);
    void erase(RankKey key);
    // One player's key changes: both parts under one lock, so no reader counts it twice.
    void move(RankKey from, RankKey to);
    void clear();
    // 1 + the players ranked before a player with this key (whether or not it is held).
    long long rankOf(RankKey key) const;
    long long size() const;

  private:
    // (-score, reached): the tree's ascending order is the rank order.
    using Entry = std::pair<double, long long>;
    static Entry entryOf(RankKey key) { return {-key.score, key.reached}; }
    using Tree =
        __gnu_pbds::tree<Entry, __gnu_pbds::null_type, std::less<Entry>, __gnu_pbds::rb_tree_tag,
                         __gnu_pbds::tree_order_statistics_node_update>;
    mutable std::shared_mutex mutex_;
    Tree tree_;
    // Counted here: libstdc++'s tree size() answered wrong when built by clang 14.
    long long size_ = 0;
};

}  // namespace backend
