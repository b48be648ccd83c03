#include "services/backend/sql_store.h"

#include <cassert>
#include <chrono>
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

// One write transaction. Its statements go out in as few round trips as the work allows:
// the opening travels with the first statements and the commit with the last ones. What it
// changed in the rank order is applied to memory once it has committed; one that never
// commits is rolled back.
class SqlStore::Transaction {
  public:
    Transaction(SqlConnection& db, const SqlDialect& dialect) : db_(db), dialect_(dialect) {}
    ~Transaction() {
        if (!begun_ || committed_) return;
        try {
            db_.script("ROLLBACK");
        } catch (...) {
            // The connection is gone; the server rolled back on its own.
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    std::vector<SqlResult> run(std::vector<SqlCall> calls) { return send(std::move(calls), false); }
    // The last statements and the commit, in one round trip.
    std::vector<SqlResult> commit(std::vector<SqlCall> calls = {}) {
        return send(std::move(calls), true);
    }
    void script(std::string_view sql) {
        send({}, false);
        db_.script(sql);
    }
    void place(long long row, RankKey key) {
        changes_.push_back({RankAnnouncement::Kind::place, row, key});
    }
    void renamed(long long row) { changes_.push_back({RankAnnouncement::Kind::rename, row, {}}); }
    bool committed() const { return committed_; }
    const std::vector<RankAnnouncement>& changes() const { return changes_; }

  private:
    std::vector<SqlResult> send(std::vector<SqlCall> calls, bool andCommit) {
        assert(!committed_ && "a committed transaction runs nothing more");
        if (!begun_ && calls.empty() && andCommit) {
            committed_ = true;  // nothing was run: nothing to commit
            return {};
        }
        size_t opening = begun_ ? 0 : 1;
        if (!begun_) calls.insert(calls.begin(), SqlCall{dialect_.beginWrite, {}});
        if (andCommit) calls.push_back(SqlCall{"COMMIT", {}});
        begun_ = true;
        std::vector<SqlResult> results = db_.runAll(calls);
        if (andCommit) {
            committed_ = true;
            results.pop_back();
        }
        results.erase(results.begin(), results.begin() + static_cast<long>(opening));
        return results;
    }

    SqlConnection& db_;
    const SqlDialect& dialect_;
    bool begun_ = false;
    bool committed_ = false;
    std::vector<RankAnnouncement> changes_;
};

SqlStore::SqlStore(SqlEngine engine, const ConnectionPool::Factory& open, unsigned writers,
                   unsigned readers, size_t recentPlayers)
    : dialect_(dialectOf(engine)),
      open_(open),
      pool_(open, writers, readers),
      recent_(recentPlayers) {
    migrateSchema(*pool_.writer());
    if (engine != SqlEngine::postgresql) {
        loadRankIndex();
        return;
    }
    // Listening before the load: a change committed in between is applied after it.
    std::shared_ptr<SqlConnection> listener = listen();
    loadRankIndex();
    sender_ = std::make_unique<AnnouncementSender>(open_);
    follower_ = std::thread([this, listener] { follow(listener); });
}

SqlStore::~SqlStore() {
    stopping_ = true;
    if (follower_.joinable()) follower_.join();
}

std::unique_ptr<SqlConnection> SqlStore::listen() {
    auto connection = open_();
    connection->script(std::string("LISTEN ") + kRankChannel);
    return connection;
}

void SqlStore::follow(std::shared_ptr<SqlConnection> listener) {
    bool behind = false;  // announcements may have been missed: reload before going on
    while (!stopping_) {
        try {
            if (!listener) {
                listener = listen();
                behind = true;
            }
            if (behind) {
                // Renames may have been missed with the rest.
                names_.clear();
                recent_.clear();
                loadRankIndex();
                behind = false;
            }
            auto* connection = static_cast<PostgresConnection*>(listener.get());
            for (const std::string& payload : connection->notifications(100))
                for (const RankAnnouncement& change : parseAnnouncements(payload)) apply(change);
        } catch (const std::exception&) {
            // The database is away (or restarting): listen afresh once it is back.
            listener.reset();
            for (int i = 0; i < 10 && !stopping_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

void SqlStore::apply(const RankAnnouncement& change) {
    if (change.kind == RankAnnouncement::Kind::rename) {
        names_.forget(change.row);
        recent_.forgetRow(change.row);
    } else {
        index_.place(change.row, change.key);
    }
}

void SqlStore::applyCommitted(const std::vector<RankAnnouncement>& changes) {
    for (const RankAnnouncement& change : changes) apply(change);
    if (sender_) sender_->post(changes);
}

SqliteStore::SqliteStore(const std::string& path, unsigned readers, size_t recentPlayers)
    : SqlStore(
          SqlEngine::sqlite, [path] { return std::make_unique<SqliteConnection>(path); }, 1,
          path == ":memory:" || path.empty() ? 0 : readers, recentPlayers) {}

PostgresStore::PostgresStore(const std::string& url, unsigned connections, size_t recentPlayers)
    : SqlStore(
          SqlEngine::postgresql, [url] { return std::make_unique<PostgresConnection>(url); },
          connections, 0, recentPlayers) {}

std::unique_ptr<SqlStore> openStore(const std::string& db, unsigned connections,
                                    size_t recentPlayers) {
    if (engineOf(db) == SqlEngine::postgresql)
        return std::make_unique<PostgresStore>(db, connections, recentPlayers);
    // One of the connections is SQLite's one writer.
    return std::make_unique<SqliteStore>(db, connections > 1 ? connections - 1 : 1, recentPlayers);
}

template <typename Work>
auto SqlStore::writing(Work&& work) -> decltype(work(std::declval<Transaction&>())) {
    auto connection = pool_.writer();
    Transaction transaction(*connection, dialect_);
    auto result = work(transaction);
    if (!transaction.committed()) transaction.commit();
    applyCommitted(transaction.changes());
    return result;
}

template <typename Work>
auto SqlStore::writingPlayer(const std::string& id, Work&& work)
    -> decltype(work(std::declval<Transaction&>())) {
    try {
        return writing(work);
    } catch (...) {
        // The change may have committed without reaching memory: the player's next answer
        // reads the row again, which places it and takes its name.
        recent_.forgetPlayer(id);
        throw;
    }
}

SqlResult SqlStore::query(std::string_view sql, std::span<const SqlValue> params) {
    return pool_.reader()->run(sql, params);
}

long long SqlStore::schemaVersion() {
    return storedSchemaVersion(*pool_.reader());
}

// A connection that the server dropped (a restart) fails once and reconnects on its next
// use: a second try tells "the database is back" from "the database is down".
bool SqlStore::reachable() {
    auto connection = pool_.reader();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            return connection->run("SELECT 1").rows.size() == 1;
        } catch (const std::exception&) {
        }
    }
    return false;
}

// Places only move forward, so a reload after lost announcements needs no clearing: rows
// the index already holds at a later place keep it.
void SqlStore::loadRankIndex() {
    auto connection = pool_.reader();
    long long after = 0;
    for (;;) {
        Params page{after, kLoadPage};
        auto result = connection->run(
            "SELECT id, score, reached FROM players WHERE id > ?1 ORDER BY id LIMIT ?2", page);
        for (const SqlRow& row : result.rows)
            index_.place(row.integer(0), {row.real(1), row.integer(2)});
        if (static_cast<long long>(result.rows.size()) < kLoadPage) break;
        after = result.rows.back().integer(0);
    }
}

RegisterOutcome SqlStore::registerPlayer(const std::string& id, const std::string& name) {
    const std::string_view rename = "UPDATE players SET name = ?2 WHERE fb_id = ?1 RETURNING id";
    std::uint64_t readAt = recent_.generation();
    std::optional<long long> created;
    RegisterOutcome outcome = writingPlayer(id, [&](Transaction& db) {
        auto first = db.run({{rename, {id, name}}, {dialect_.nextReached, {}}});
        if (!first[0].rows.empty()) {
            db.renamed(first[0].rows[0].integer(0));
            return RegisterOutcome::renamed;
        }
        long long reached = first[1].rows.at(0).integer(0);
        // Another server may register the same account in between: then it is a rename.
        auto inserted =
            db.run({{"INSERT INTO players(fb_id, name, score, reached)"
                     " VALUES(?1, ?2, 0, ?3) ON CONFLICT(fb_id) DO NOTHING RETURNING id",
                     {id, name, reached}}});
        if (inserted[0].rows.empty()) {
            auto again = db.commit({{rename, {id, name}}});
            if (!again[0].rows.empty()) db.renamed(again[0].rows[0].integer(0));
            return RegisterOutcome::renamed;
        }
        db.commit();
        created = inserted[0].rows[0].integer(0);
        db.place(*created, {0, reached});
        return RegisterOutcome::created;
    });
    // A rename is forgotten with the rest of its announcement and read again when asked.
    if (created) recent_.remember(id, {*created, name}, readAt);
    return outcome;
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
    return reportAndRank(id, points, 0).has_value();
}

// Two round trips on a server database: the row (locked) with the next `reached` number,
// then the change with the commit. The answer's view needs no further read.
std::optional<RankView> SqlStore::reportAndRank(const std::string& id, double points,
                                                unsigned topCount) {
    struct Reported {
        long long row;
        Player self;
        RankKey stored;
    };
    const std::string find =
        "SELECT id, score, reached, last_points, name FROM players WHERE fb_id = ?1" +
        dialect_.forUpdate;
    std::uint64_t readAt = recent_.generation();
    auto reported = writingPlayer(id, [&](Transaction& db) -> std::optional<Reported> {
        auto read = db.run({{find, {id}}, {dialect_.nextReached, {}}});
        if (read[0].rows.empty()) return std::nullopt;
        const SqlRow& row = read[0].rows[0];
        long long rowId = row.integer(0);
        ScoreState state{row.real(1), std::nullopt};
        if (!row.isNull(3)) state.lastPoints = row.real(3);
        Reported out{rowId, Player{id, row.text(4), state.score, std::nullopt},
                     RankKey{state.score, row.integer(2)}};
        ReportOutcome outcome = applyReport(state, points);
        if (outcome.gained > 0) {
            RankKey after{outcome.state.score, read[1].rows.at(0).integer(0)};
            db.commit(
                {{"UPDATE players SET score = ?2, reached = ?3, last_points = ?4"
                  " WHERE id = ?1",
                  {rowId, after.score, after.reached, *outcome.state.lastPoints}}});
            db.place(rowId, after);
            out.stored = after;
            out.self.score = after.score;
        } else if (outcome.state.lastPoints != state.lastPoints) {
            db.commit({{"UPDATE players SET last_points = ?2 WHERE id = ?1",
                        {rowId, *outcome.state.lastPoints}}});
        }
        return out;
    });
    if (!reported) return std::nullopt;
    recent_.remember(id, {reported->row, reported->self.name}, readAt);
    return viewOf(reported->row, reported->self, reported->stored, topCount);
}

// No read for a player seen recently, otherwise one: the player's own row. The rank and
// the top of the list come from the index (one state of it, so the two agree), the names
// of the top from memory.
std::optional<RankView> SqlStore::rank(const std::string& id, unsigned topCount) {
    if (auto view = recentView(id, topCount)) return view;
    std::uint64_t readAt = recent_.generation();
    Params key{id};
    auto found = pool_.reader()->run(
        "SELECT id, fb_id, name, score, reached FROM players WHERE fb_id = ?1", key);
    if (found.rows.empty()) return std::nullopt;
    const SqlRow& row = found.rows[0];
    long long rowId = row.integer(0);
    RankView view = viewOf(rowId, Player{row.text(1), row.text(2), row.real(3), std::nullopt},
                           RankKey{row.real(3), row.integer(4)}, topCount);
    recent_.remember(id, {rowId, view.self.player.name}, readAt);
    return view;
}

std::optional<RankView> SqlStore::recentView(const std::string& id, unsigned topCount) {
    auto seen = recent_.find(id);
    if (!seen) return std::nullopt;
    RankSnapshot snapshot = index_.snapshot(seen->row, topCount);
    if (!snapshot.self) return std::nullopt;
    RankKey held = snapshot.self->key;
    return viewFrom(snapshot, Player{id, std::move(seen->name), held.score, std::nullopt}, held);
}

RankView SqlStore::viewOf(long long row, Player self, RankKey stored, unsigned topCount) {
    // The row may carry a change made by another process and not yet announced.
    index_.place(row, stored);
    return viewFrom(index_.snapshot(row, topCount), std::move(self), stored);
}

RankView SqlStore::viewFrom(const RankSnapshot& snapshot, Player self, RankKey stored) {
    RankView view;
    view.self.player = std::move(self);
    if (snapshot.self) {
        view.self.player.score = snapshot.self->key.score;
        view.self.rank = snapshot.self->rank;
    } else {
        view.self.rank = index_.rankOf(stored);
    }
    view.top = named(snapshot.top);
    return view;
}

std::vector<RankedPlayer> SqlStore::named(const std::vector<RankedRow>& rows) {
    std::vector<std::optional<PlayerName>> names(rows.size());
    std::vector<long long> missing;
    for (size_t i = 0; i < rows.size(); ++i) {
        names[i] = names_.find(rows[i].row);
        if (!names[i]) missing.push_back(rows[i].row);
    }
    if (!missing.empty()) {
        std::uint64_t readAt = names_.generation();
        auto read = readNames(missing);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (names[i]) continue;
            auto found = read.find(rows[i].row);
            if (found == read.end()) continue;
            names_.remember(found->first, found->second, readAt);
            names[i] = found->second;
        }
    }
    std::vector<RankedPlayer> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows are never deleted: a name missing here would be a row not yet visible.
        if (!names[i]) continue;
        out.push_back(
            {Player{names[i]->id, names[i]->name, rows[i].key.score, std::nullopt}, rows[i].rank});
    }
    return out;
}

std::unordered_map<long long, PlayerName> SqlStore::readNames(const std::vector<long long>& rows) {
    // A few statement shapes (IN lists of 1, 2, 4, ... values, padded with the last row)
    // rather than one per list length: each is prepared once per connection.
    constexpr size_t kMaxList = 128;
    std::unordered_map<long long, PlayerName> out;
    auto connection = pool_.reader();
    for (size_t start = 0; start < rows.size(); start += kMaxList) {
        size_t count = std::min(kMaxList, rows.size() - start);
        size_t shape = 1;
        while (shape < count) shape *= 2;
        std::string sql = "SELECT id, fb_id, name FROM players WHERE id IN (";
        Params params;
        for (size_t i = 0; i < shape; ++i) {
            sql += (i ? ",?" : "?") + std::to_string(i + 1);
            params.emplace_back(rows[start + std::min(i, count - 1)]);
        }
        sql += ")";
        for (const SqlRow& row : connection->run(sql, params).rows)
            out[row.integer(0)] = PlayerName{row.text(1), row.text(2)};
    }
    return out;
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
        return sql + " RETURNING id, score, reached";
    };
    // Placed in the index after the commit, and not announced: a bulk load runs with no
    // other process at work (a reopening process loads them from the rows).
    std::vector<std::pair<long long, RankKey>> placed;
    placed.reserve(players.size());
    writing([&](Transaction& db) {
        auto reserved =
            db.run({{dialect_.reserveReached, {static_cast<long long>(players.size())}}});
        long long reached =
            reserved[0].rows.at(0).integer(0) - static_cast<long long>(players.size());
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
                if (player.lastPoints)
                    values.emplace_back(*player.lastPoints);
                else
                    values.emplace_back(std::monostate{});
            }
            auto inserted = db.run({{rows == kBatch ? full : insertSql(rows), std::move(values)}});
            for (const SqlRow& row : inserted[0].rows)
                placed.emplace_back(row.integer(0), RankKey{row.real(1), row.integer(2)});
        }
        db.script("CREATE INDEX players_by_score ON players(score DESC, reached)");
        return 0;
    });
    for (const auto& [row, key] : placed) index_.place(row, key);
}

// Sessions name the player by its account identifier, not its row: a session issued at
// registration stays valid whatever happens to the row's number.
void SqlStore::saveSession(const std::string& tokenHash, const std::string& playerId,
                           long long expiresAt, long long now) {
    writing([&](Transaction& db) {
        db.commit({{"DELETE FROM sessions WHERE expires_at <= ?1", {now}},
                   {"INSERT INTO sessions(token_hash, player, expires_at) VALUES(?1, ?2, ?3)"
                    " ON CONFLICT(token_hash) DO UPDATE SET player = excluded.player,"
                    " expires_at = excluded.expires_at",
                    {tokenHash, playerId, expiresAt}}});
        return 0;
    });
    sessions_.remember(tokenHash, playerId, expiresAt);
}

std::optional<std::string> SqlStore::sessionPlayer(const std::string& tokenHash, long long now) {
    if (auto kept = sessions_.find(tokenHash, now)) return kept;
    Params params{tokenHash, now};
    auto result = pool_.reader()->run(
        "SELECT player, expires_at FROM sessions WHERE token_hash = ?1 AND expires_at > ?2",
        params);
    if (result.rows.empty()) return std::nullopt;
    sessions_.remember(tokenHash, result.rows[0].text(0), result.rows[0].integer(1));
    return result.rows[0].text(0);
}

std::optional<std::string> SqlStore::takeSession(const std::string& tokenHash, long long now) {
    sessions_.forget(tokenHash);
    return writing([&](Transaction& db) -> std::optional<std::string> {
        auto found =
            db.run({{"SELECT player FROM sessions WHERE token_hash = ?1 AND expires_at > ?2",
                     {tokenHash, now}}});
        if (found.empty() || found[0].rows.empty()) return std::nullopt;
        std::string player = found[0].rows[0].text(0);
        // A taker that got here first has deleted it: then it is not this one's.
        auto deleted = db.commit({{"DELETE FROM sessions WHERE token_hash = ?1", {tokenHash}}});
        if (deleted.empty() || deleted[0].changed != 1) return std::nullopt;
        return player;
    });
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
