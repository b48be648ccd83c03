// The account identifiers and names of the rows at the top of the rank list, kept in
// memory so that a rank answer reads no list from the database. Forgotten when a name
// changes (here or, through an announcement, in another process).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace backend {

struct PlayerName {
    std::string id;  // the account identifier
    std::string name;
};

class PlayerNames {
  public:
    std::optional<PlayerName> find(long long row) const;
    // Taken before reading names from the database; remember() keeps what was read only
    // if no name was forgotten since, so a read that raced a rename cannot linger.
    std::uint64_t generation() const;
    void remember(long long row, PlayerName name, std::uint64_t readAt);
    void forget(long long row);
    void clear();

  private:
    // Rows leave the top of the list as others pass them; the few kept are refetched.
    static constexpr size_t kMaxKept = 4096;
    mutable std::mutex mutex_;
    std::unordered_map<long long, PlayerName> names_;
    std::uint64_t generation_ = 0;
};

}  // namespace backend
