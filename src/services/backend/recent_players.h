// The rows of players this process has seen recently (by a read or a write of their own),
// so that their rank answer needs no database read: account identifier -> row number and
// name. Least recently used first out past a bound.
//
// What it keeps cannot go stale by a score change, here or in another process: a row's
// number never changes for its account (rows are never deleted), and its score and place
// are not kept here but read from the rank index, which follows every write of this
// process at once and another process's once announced. Only the name changes: a rename
// forgets the row here and in every process it is announced to, and a read that raced the
// rename is not kept (the same guard as player_names.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace backend {

inline constexpr size_t kDefaultRecentPlayers =
    100000;  // about 25 MB (215 B each measured, short ids)

struct RecentPlayer {
    long long row = 0;
    std::string name;
};

class RecentPlayers {
  public:
    explicit RecentPlayers(size_t capacity) : capacity_(capacity) {}

    // The player's row, when kept; it becomes the most recently used.
    std::optional<RecentPlayer> find(const std::string& id);
    // Taken before reading a player's row; remember() keeps what was read only if no name
    // was forgotten since.
    std::uint64_t generation() const;
    void remember(const std::string& id, RecentPlayer player, std::uint64_t readAt);
    // The row's name changed (or may have: changes were missed).
    void forgetRow(long long row);
    // The player's row may not be in step with the rank index (a write failed midway).
    void forgetPlayer(const std::string& id);
    void clear();
    size_t size() const;

  private:
    struct Kept {
        std::string id;
        RecentPlayer player;
    };
    using Order = std::list<Kept>;  // most recently used first
    void eraseLocked(Order::iterator kept);

    const size_t capacity_;
    mutable std::mutex mutex_;
    Order order_;
    std::unordered_map<std::string, Order::iterator> byId_;
    std::unordered_map<long long, Order::iterator> byRow_;
    std::uint64_t generation_ = 0;
};

}  // namespace backend
