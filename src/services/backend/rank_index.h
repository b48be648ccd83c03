// The order of the rank list kept in memory: score descending, then `reached` ascending
// (who reached the score first). A balanced tree whose nodes count their subtrees answers
// "how many players are ranked before this one" in O(log N) however the scores spread (a
// count per score would need a sum over every higher score), and walks the top of the
// list in O(k) without touching the database.
//
// Each player's place is kept by its row number. A place only ever moves forward in
// `reached` (every score change takes a new, higher one), so applying the newest place of
// a row is the same in any order and any number of times: changes announced by other
// processes need no ordering among themselves.
//
// Rebuilt from the store on start and kept in step with every write. Safe to call from
// several threads.
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace backend {

struct RankKey {
    double score = 0;
    long long reached = 0;  // unique per player, and higher after every change
    bool operator==(const RankKey&) const = default;
};

struct RankedRow {
    long long row = 0;
    RankKey key;
    long long rank = 0;
};

struct RankSnapshot {
    std::optional<RankedRow> self;  // absent when the row is not (yet) in the index
    std::vector<RankedRow> top;     // best first
};

class RankIndex {
  public:
    // The row's place becomes `key` unless it already holds this or a later one.
    void place(long long row, RankKey key);
    void clear();
    // 1 + the players ranked before a player with this key (whether or not it is held).
    long long rankOf(RankKey key) const;
    std::optional<RankKey> keyOf(long long row) const;
    // The row's own place and the first `topCount` rows, from one state of the index.
    RankSnapshot snapshot(long long row, unsigned topCount) const;
    long long size() const;

  private:
    // (-score, reached): the tree's ascending order is the rank order; the value is the row.
    using Entry = std::pair<double, long long>;
    static Entry entryOf(RankKey key) { return {-key.score, key.reached}; }
    using Tree = __gnu_pbds::tree<Entry, long long, std::less<Entry>, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;
    void setLocked(long long row, std::optional<RankKey> key);
    const RankKey* heldLocked(long long row) const;

    mutable std::shared_mutex mutex_;
    Tree tree_;
    // Row number -> its place (reached < 0: none). Rows are numbered densely from 1.
    std::vector<RankKey> places_;
    // Counted here: libstdc++'s tree size() answered wrong when built by clang 14.
    long long size_ = 0;
};

}  // namespace backend
