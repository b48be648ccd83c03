// Several backend processes on one PostgreSQL database keep their rank indexes in step by
// announcing what changed on a notification channel. An announcement is sent after its
// commit, many of them in one notification, so it never holds up a write: a notification
// inside the write's own transaction would make every commit wait for the one before it.
//
// The records only say where a row's place is now (or that its name changed). Applying
// them is the same in any order and any number of times (rank_index.h), so batches from
// different processes need no ordering among themselves; one that is lost (the sender
// died between its commit and the notification) is made good by the row's next change
// or the next read of that player's rank.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "services/backend/rank_index.h"
#include "services/backend/sql_connection.h"

namespace backend {

inline constexpr const char* kRankChannel = "kuzo_ranks";

struct RankAnnouncement {
    enum class Kind { place, rename };
    Kind kind = Kind::place;
    long long row = 0;
    RankKey key;  // for place
};

// "p ROW SCORE REACHED" or "r ROW".
std::string announcementRecord(const RankAnnouncement& announcement);
// The records of one notification, one per line. The payload comes from another process:
// a line that does not parse is skipped.
std::vector<RankAnnouncement> parseAnnouncements(std::string_view payload);

// Sends posted announcements from a thread of its own, on a connection of its own.
class AnnouncementSender {
  public:
    using Factory = std::function<std::unique_ptr<SqlConnection>()>;
    explicit AnnouncementSender(Factory open);
    ~AnnouncementSender();  // sends what was posted before, then stops
    AnnouncementSender(const AnnouncementSender&) = delete;
    AnnouncementSender& operator=(const AnnouncementSender&) = delete;

    void post(std::vector<RankAnnouncement> announcements);

  private:
    void run();
    void send(const std::vector<RankAnnouncement>& batch);

    Factory open_;
    std::unique_ptr<SqlConnection> connection_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<RankAnnouncement> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace backend
