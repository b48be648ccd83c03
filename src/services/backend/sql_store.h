// PlayerStore, SessionStore and LinkStore on a SQL database: the same statements on SQLite
// and on PostgreSQL (what differs is in SqlDialect), a pool of connections, the layout
// migrated on open, and the ranks answered from an index in memory.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "services/backend/connection_pool.h"
#include "services/backend/grants_storage.h"
#include "services/backend/player_names.h"
#include "services/backend/rank_announcements.h"
#include "services/backend/rank_index.h"
#include "services/backend/recent_players.h"
#include "services/backend/session_cache.h"
#include "services/backend/sql_dialect.h"
#include "services/backend/storage.h"

namespace backend {

class SqlStore : public PlayerStore, public SessionStore, public LinkStore {
  public:
    // Opens `writers` + `readers` connections, migrates the layout, loads the rank index.
    // Keeps the rows of up to `recentPlayers` players seen recently (recent_players.h).
    // Throws std::runtime_error on failure.
    SqlStore(SqlEngine engine, const ConnectionPool::Factory& open, unsigned writers,
             unsigned readers, size_t recentPlayers);
    ~SqlStore() override;

    RegisterOutcome registerPlayer(const std::string& id, const std::string& name) override;
    std::optional<Player> findPlayer(const std::string& id) override;
    std::optional<Collectables> collectables(const std::string& id) override;
    bool saveCollectables(const std::string& id, const Collectables& values) override;
    bool reportScore(const std::string& id, double points) override;
    std::optional<RankView> reportAndRank(const std::string& id, double points,
                                          unsigned topCount) override;
    std::optional<RankView> rank(const std::string& id, unsigned topCount) override;
    bool reachable() override;

    void saveSession(const std::string& tokenHash, const std::string& playerId, long long expiresAt,
                     long long now) override;
    std::optional<std::string> sessionPlayer(const std::string& tokenHash, long long now) override;
    std::optional<std::string> takeSession(const std::string& tokenHash, long long now) override;
    bool saveLink(const std::string& code, const std::string& target) override;
    std::optional<std::string> findLink(const std::string& code) override;

    // Bulk loading for benchmarks and imports, with no other writer at work: all players in
    // one transaction; they reach their scores in the order given.
    void insertPlayers(const std::vector<Player>& players);

    // A read of any rows on a reading connection (the migration's copy, and tests that look
    // at what is stored).
    SqlResult query(std::string_view sql, std::span<const SqlValue> params = {});

    SqlEngine engine() const { return dialect_.engine; }
    long long schemaVersion();
    long long rankedPlayers() const { return index_.size(); }

  protected:
    ConnectionPool& pool() { return pool_; }

  private:
    class Transaction;
    template <typename Work>
    auto writing(Work&& work) -> decltype(work(std::declval<Transaction&>()));
    // writing(), for a write of the player `id`'s row.
    template <typename Work>
    auto writingPlayer(const std::string& id, Work&& work)
        -> decltype(work(std::declval<Transaction&>()));
    // What a committed write changed: into this process's index and names, and (PostgreSQL)
    // announced to the other processes on the same database.
    void applyCommitted(const std::vector<RankAnnouncement>& changes);
    void apply(const RankAnnouncement& change);
    void loadRankIndex();
    // The view of a player whose row was just read as `self` at place `stored`.
    RankView viewOf(long long row, Player self, RankKey stored, unsigned topCount);
    // The view of a player seen recently, from memory alone; nullopt when its row has no
    // place in the index.
    std::optional<RankView> recentView(const std::string& id, unsigned topCount);
    RankView viewFrom(const RankSnapshot& snapshot, Player self, RankKey stored);
    // The rows of the top of the list with their identifiers and names, from memory where
    // known.
    std::vector<RankedPlayer> named(const std::vector<RankedRow>& rows);
    std::unordered_map<long long, PlayerName> readNames(const std::vector<long long>& rows);
    std::unique_ptr<SqlConnection> listen();
    void follow(std::shared_ptr<SqlConnection> listener);

    const SqlDialect& dialect_;
    ConnectionPool::Factory open_;
    ConnectionPool pool_;
    RankIndex index_;
    PlayerNames names_;
    RecentPlayers recent_;
    SessionCache sessions_;
    std::unique_ptr<AnnouncementSender> sender_;  // PostgreSQL only
    std::atomic<bool> stopping_{false};
    std::thread follower_;
};

}  // namespace backend
