#include "services/backend/sql_store.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "services/backend/postgres_connection.h"
#include "services/backend/postgres_store.h"
#include "services/backend/ranking.h"
#include "services/backend/schema.h"
#include "services/backend/sqlite_connection.h"
#include "services/backend/sqlite_store.h"

namespace backend {

namespace {

using Params = std::vector<SqlValue>;

constexpr long long kLoadPage = 100000;  // rows per read while the rank index is loaded

}  // namespace

// Changes of the rank index made inside a write transaction. They are made before the
// commit, while the transaction still holds the player's row, so two writes of one player
// reach the index in their commit order; a commit that fails takes them back.
class SqlStore::IndexMoves {
  public:
    explicit IndexMoves(RankIndex& index) : index_(index) {}
    void insert(RankKey key) {
        index_.insert(key);
        done_.push_back({std::nullopt, key});
    }
    void move(RankKey from, RankKey to) {
        index_.move(from, to);
        done_.push_back({from, to});
    }
    void revert() {
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            if (it->from)
                index_.move(it->to, *it->from);
            else
                index_.erase(it->to);
        }
        done_.clear();
    }

  private:
    struct Move {
        std::optional<RankKey> from;
        RankKey to;
    };
    RankIndex& index_;
    std::vector<Move> done_;
};

SqlStore::SqlStore(SqlEngine engine, const ConnectionPool::Factory& open, unsigned writers,
                   unsigned readers)
    : dialect_(dialectOf(engine)), open_(open), pool_(open, writers, readers) {
    migrateSchema(*pool_.writer());
    if (engine != SqlEngine::postgresql) {
        loadRankIndex();
        return;
    }
    // Listening before the load: a change committed in between is applied after it.
    std::shared_ptr<SqlConnection> listener = listen();
    loadRankIndex();
    follower_ = std::thread([this, listener]() mutable {
        auto* connection = static_cast<PostgresConnection*>(listener.get());
        while (!stopping_) {
            try {
                for (const std::string& payload : connection->notifications(100))
                    applyAnnouncement(payload);
            } catch (const std::exception&) {
                // Announcements may have been missed: listen again and reload.
                try {
                    listener = listen();
                    connection = static_cast<PostgresConnection*>(listener.get());
                    loadRankIndex();
                } catch (const std::exception&) {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                }
            }
        }
    });
}

SqlStore::~SqlStore() {
    stopping_ = true;
    if (follower_.joinable()) follower_.join();
}

std::unique_ptr<SqlConnection> SqlStore::listen() {
    auto connection = open_();
    connection->script("LISTEN kuzo_ranks");
    return connection;
}

namespace {

std::string numberText(double value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

}  // namespace

// "FROM_SCORE FROM_REACHED TO_SCORE TO_REACHED", or "- - TO_SCORE TO_REACHED" for a new player.
void SqlStore::announce(SqlConnection& db, std::optional<RankKey> from, RankKey to) {
    if (dialect_.engine != SqlEngine::postgresql) return;
    std::string payload =
        from ? numberText(from->score) + " " + std::to_string(from->reached) : std::string("- -");
    payload += " " + numberText(to.score) + " " + std::to_string(to.reached);
    Params params{payload};
    db.run("SELECT pg_notify('kuzo_ranks', ?1)", params);
}

void SqlStore::applyAnnouncement(const std::string& payload) {
    std::istringstream in(payload);
    std::string fromScore, fromReached;
    double toScore = 0;
    long long toReached = 0;
    if (!(in >> fromScore >> fromReached >> toScore >> toReached)) return;
    RankKey to{toScore, toReached};
    if (fromScore == "-") {
        index_.insert(to);
        return;
    }
    index_.move({std::strtod(fromScore.c_str(), nullptr), std::atoll(fromReached.c_str())}, to);
}

SqliteStore::SqliteStore(const std::string& path, unsigned readers)
    : SqlStore(
          SqlEngine::sqlite, [path] { return std::make_unique<SqliteConnection>(path); }, 1,
          path == ":memory:" || path.empty() ? 0 : readers) {}

PostgresStore::PostgresStore(const std::string& url, unsigned connections)
    : SqlStore(
          SqlEngine::postgresql, [url] { return std::make_unique<PostgresConnection>(url); },
          connections, 0) {}

std::unique_ptr<SqlStore> openStore(const std::string& db, unsigned connections) {
    if (engineOf(db) == SqlEngine::postgresql)
        return std::make_unique<PostgresStore>(db, connections);
    // One of the connections is SQLite's one writer.
    return std::make_unique<SqliteStore>(db, connections > 1 ? connections - 1 : 1);
}

template <typename Work>
auto SqlStore::writing(Work&& work)
    -> decltype(work(std::declval<SqlConnection&>(), std::declval<IndexMoves&>())) {
    auto connection = pool_.writer();
    IndexMoves moves(index_);
    connection->script(dialect_.beginWrite);
    try {
        auto result = work(*connection, moves);
        connection->script("COMMIT");
        return result;
    } catch (...) {
        moves.revert();
        try {
            connection->script("ROLLBACK");
        } catch (...) {
            // The connection is gone; the server rolled back on its own.
        }
        throw;
    }
}

long long SqlStore::nextReached(SqlConnection& connection) {
    return connection.run(dialect_.nextReached).rows.at(0).integer(0);
}

SqlResult SqlStore::query(std::string_view sql, std::span<const SqlValue> params) {
    return pool_.reader()->run(sql, params);
}

long long SqlStore::schemaVersion() {
    return storedSchemaVersion(*pool_.reader());
}

void SqlStore::loadRankIndex() {
    index_.clear();
    auto connection = pool_.reader();
    long long after = 0;
    for (;;) {
        Params page{after, kLoadPage};
        auto result = connection->run(
            "SELECT id, score, reached FROM players WHERE id > ?1 ORDER BY id LIMIT ?2", page);
        for (const SqlRow& row : result.rows) index_.insert({row.real(1), row.integer(2)});
        if (static_cast<long long>(result.rows.size()) < kLoadPage) break;
        after = result.rows.back().integer(0);
    }
}

RegisterOutcome SqlStore::registerPlayer(const std::string& id, const std::string& name) {
    return writing([&](SqlConnection& db, IndexMoves& moves) {
        Params params{id, name};
        if (db.run("UPDATE players SET name = ?2 WHERE fb_id = ?1", params).changed > 0)
            return RegisterOutcome::renamed;
        long long reached = nextReached(db);
        params.push_back(reached);
        // Another server may register the same account in between: then it is a rename.
        if (db.run("INSERT INTO players(fb_id, name, score, reached) VALUES(?1, ?2, 0, ?3)"
                   " ON CONFLICT(fb_id) DO NOTHING",
                   params)
                .changed == 0) {
            db.run("UPDATE players SET name = ?2 WHERE fb_id = ?1", {params.data(), 2});
            return RegisterOutcome::renamed;
        }
        moves.insert({0, reached});
        announce(db, std::nullopt, {0, reached});
        return RegisterOutcome::created;
    });
}

std::optional<Player> SqlStore::findPlayer(const std::string& id) {
    Params params{id};
    auto result = pool_.reader()->run(
        "SELECT fb_id, name, score, last_points FROM players WHERE fb_id = ?1", params);
    if (result.rows.empty()) return std::nullopt;
    const SqlRow& row = result.rows[0];
    Player player{row.text(0), row.text(1), row.real(2), std::nullopt};
    if (!row.isNull(3)) player.lastPoints = row.real(3);
    return player;
}

std::optional<Collectables> SqlStore::collectables(const std::string& id) {
    Params params{id};
    auto result = pool_.reader()->run(
        "SELECT c.achievement, c.gold, c.silver, c.bronze, c.game_played, c.game_won,"
        " c.round_played, c.round_won FROM collectables c"
        " JOIN players p ON p.id = c.player_id WHERE p.fb_id = ?1",
        params);
    if (result.rows.empty()) return std::nullopt;
    Collectables values;
    for (size_t i = 0; i < values.size(); ++i) values[i] = result.rows[0].text(i);
    return values;
}

bool SqlStore::saveCollectables(const std::string& id, const Collectables& values) {
    Params params{id};
    for (const std::string& value : values) params.emplace_back(value);
    // One statement: committed on its own before it returns.
    return pool_.writer()
               ->run(
                   "INSERT INTO collectables(player_id, achievement, gold, silver, bronze,"
                   " game_played, game_won, round_played, round_won)"
                   " SELECT id, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9 FROM players WHERE fb_id = ?1"
                   " ON CONFLICT(player_id) DO UPDATE SET achievement = excluded.achievement,"
                   " gold = excluded.gold, silver = excluded.silver, bronze = excluded.bronze,"
                   " game_played = excluded.game_played, game_won = excluded.game_won,"
                   " round_played = excluded.round_played, round_won = excluded.round_won",
                   params)
               .changed > 0;
}

bool SqlStore::reportScore(const std::string& id, double points) {
    const std::string find =
        "SELECT id, score, reached, last_points FROM players WHERE fb_id = ?1" + dialect_.forUpdate;
    return writing([&](SqlConnection& db, IndexMoves& moves) {
        Params key{id};
        auto found = db.run(find, key);
        if (found.rows.empty()) return false;
        const SqlRow& row = found.rows[0];
        long long rowId = row.integer(0);
        RankKey before{row.real(1), row.integer(2)};
        ScoreState state{before.score, std::nullopt};
        if (!row.isNull(3)) state.lastPoints = row.real(3);
        ReportOutcome outcome = applyReport(state, points);
        if (outcome.gained > 0) {
            RankKey after{outcome.state.score, nextReached(db)};
            Params raise{rowId, after.score, after.reached, *outcome.state.lastPoints};
            db.run("UPDATE players SET score = ?2, reached = ?3, last_points = ?4 WHERE id = ?1",
                   raise);
            moves.move(before, after);
            announce(db, before, after);
        } else if (outcome.state.lastPoints != state.lastPoints) {
            Params keep{rowId, *outcome.state.lastPoints};
            db.run("UPDATE players SET last_points = ?2 WHERE id = ?1", keep);
        }
        return true;
    });
}

std::optional<RankView> SqlStore::rank(const std::string& id, unsigned topCount) {
    auto db = pool_.reader();
    // One read transaction, so the own line and the list see the same state.
    db->script(dialect_.beginRead);
    try {
        Params key{id};
        auto found =
            db->run("SELECT fb_id, name, score, reached FROM players WHERE fb_id = ?1", key);
        if (found.rows.empty()) {
            db->script("COMMIT");
            return std::nullopt;
        }
        const SqlRow& row = found.rows[0];
        RankView view;
        view.self.player = Player{row.text(0), row.text(1), row.real(2), std::nullopt};
        view.self.rank = index_.rankOf({row.real(2), row.integer(3)});
        Params limit{static_cast<long long>(topCount)};
        auto top = db->run(
            "SELECT fb_id, name, score FROM players ORDER BY score DESC, reached LIMIT ?1", limit);
        for (const SqlRow& entry : top.rows) {
            // Ties are ordered by who reached the score first, so every rank is distinct.
            long long position = static_cast<long long>(view.top.size()) + 1;
            view.top.push_back(
                {Player{entry.text(0), entry.text(1), entry.real(2), std::nullopt}, position});
        }
        db->script("COMMIT");
        return view;
    } catch (...) {
        try {
            db->script("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

void SqlStore::insertPlayers(const std::vector<Player>& players) {
    if (players.empty()) return;
    constexpr size_t kBatch = 1000;  // rows per INSERT: 5 values each, far below either limit
    auto insertSql = [](size_t rows) {
        std::string sql = "INSERT INTO players(fb_id, name, score, reached, last_points) VALUES";
        for (size_t i = 0; i < rows; ++i) {
            size_t p = i * 5;
            sql += (i ? ",(?" : "(?") + std::to_string(p + 1) + ",?" + std::to_string(p + 2) +
                   ",?" + std::to_string(p + 3) + ",?" + std::to_string(p + 4) + ",?" +
                   std::to_string(p + 5) + ")";
        }
        return sql;
    };
    writing([&](SqlConnection& db, IndexMoves& moves) {
        Params count{static_cast<long long>(players.size())};
        long long last = db.run(dialect_.reserveReached, count).rows.at(0).integer(0);
        long long reached = last - static_cast<long long>(players.size());
        // The rank-order index is rebuilt once after the load instead of row by row.
        db.script("DROP INDEX players_by_score");
        std::string full = insertSql(kBatch);
        for (size_t start = 0; start < players.size(); start += kBatch) {
            size_t rows = std::min(kBatch, players.size() - start);
            Params values;
            values.reserve(rows * 5);
            for (size_t i = start; i < start + rows; ++i) {
                const Player& player = players[i];
                values.emplace_back(player.id);
                values.emplace_back(player.name);
                values.emplace_back(player.score);
                values.emplace_back(++reached);
                moves.insert({player.score, reached});
                if (player.lastPoints)
                    values.emplace_back(*player.lastPoints);
                else
                    values.emplace_back(std::monostate{});
            }
            db.run(rows == kBatch ? full : insertSql(rows), values);
        }
        db.script("CREATE INDEX players_by_score ON players(score DESC, reached)");
        return 0;
    });
}

// Sessions name the player by its account identifier, not its row: a session issued at
// registration stays valid whatever happens to the row's number.
void SqlStore::saveSession(const std::string& tokenHash, const std::string& playerId,
                           long long expiresAt, long long now) {
    writing([&](SqlConnection& db, IndexMoves&) {
        Params purge{now};
        db.run("DELETE FROM sessions WHERE expires_at <= ?1", purge);
        Params session{tokenHash, playerId, expiresAt};
        db.run(
            "INSERT INTO sessions(token_hash, player, expires_at) VALUES(?1, ?2, ?3)"
            " ON CONFLICT(token_hash) DO UPDATE SET player = excluded.player,"
            " expires_at = excluded.expires_at",
            session);
        return 0;
    });
}

std::optional<std::string> SqlStore::sessionPlayer(const std::string& tokenHash, long long now) {
    Params params{tokenHash, now};
    auto result = pool_.reader()->run(
        "SELECT player FROM sessions WHERE token_hash = ?1 AND expires_at > ?2", params);
    if (result.rows.empty()) return std::nullopt;
    return result.rows[0].text(0);
}

bool SqlStore::saveLink(const std::string& code, const std::string& target) {
    Params params{code, target};
    return pool_.writer()
               ->run(
                   "INSERT INTO short_links(code, target) VALUES(?1, ?2)"
                   " ON CONFLICT(code) DO NOTHING",
                   params)
               .changed == 1;
}

std::optional<std::string> SqlStore::findLink(const std::string& code) {
    Params params{code};
    auto result = pool_.reader()->run("SELECT target FROM short_links WHERE code = ?1", params);
    if (result.rows.empty()) return std::nullopt;
    return result.rows[0].text(0);
}

}  // namespace backend
