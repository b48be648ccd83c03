// PlayerStore on one SQLite file in WAL mode with full sync: a write is on disk before
// the call returns, so a crash right after an answer loses nothing that was answered.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "services/backend/grants_storage.h"
#include "services/backend/storage.h"

struct sqlite3;

namespace backend {

class SqliteStore final : public PlayerStore, public SessionStore, public LinkStore {
  public:
    // Opens (creating when missing) the database; throws std::runtime_error on failure.
    explicit SqliteStore(const std::string& path);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    RegisterOutcome registerPlayer(const std::string& id, const std::string& name) override;
    std::optional<Player> findPlayer(const std::string& id) override;
    std::optional<Collectables> collectables(const std::string& id) override;
    bool saveCollectables(const std::string& id, const Collectables& values) override;
    bool reportScore(const std::string& id, double points) override;
    std::optional<RankView> rank(const std::string& id, unsigned topCount) override;

    void saveSession(const std::string& tokenHash, const std::string& playerId, long long expiresAt,
                     long long now) override;
    std::optional<std::string> sessionPlayer(const std::string& tokenHash, long long now) override;
    bool saveLink(const std::string& code, const std::string& target) override;
    std::optional<std::string> findLink(const std::string& code) override;

    // Bulk loading for benchmarks and imports: all players in one transaction; they reach
    // their scores in the order given.
    void insertPlayers(const std::vector<Player>& players);

  private:
    class Statement;
    void exec(const char* sql);
    void checkFormat();
    void createSchema();
    static constexpr long long kFormatVersion = 2;  // 2: overall score, reached, last points
    long long nextReached();
    // 1 + the players ranked before one with this score, reached at `reached`.
    long long rankOf(double score, long long reached);
    template <typename Work>
    auto inTransaction(Work&& work) -> decltype(work());

    static constexpr int kTieBlockBits = 12;  // the block of tie_counts: reached >> 12

    std::mutex mutex_;  // one connection, one caller at a time
    sqlite3* db_ = nullptr;
};

}  // namespace backend
