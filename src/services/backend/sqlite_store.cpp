/*
 * Keeps players, scores, collectables, sessions and short links in one SQLite file, and works out
 * a rank from kept counts instead of walking the players. Each operation holds mutex_ for its
 * whole run, because all of them share one connection opened without SQLite's own mutex; helpers
 * such as rankOf and nextReached take no lock and rely on their caller's. A gained score draws a
 * new `reached` number and updates the player's row, triggers adjust the count tables in the same
 * transaction, and rankOf later sums those tables. On opening, the layout version is checked
 * before any table is created.
 */
#include "services/backend/sqlite_store.h"

#include <sqlite3.h>

#include <stdexcept>

#include "services/backend/ranking.h"

namespace backend {

// A prepared statement that finalizes itself; every value is bound, never spliced in.
class SqliteStore::Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may go away
        // before step(). Returning *this lets the binds and the step be chained.
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, double value) {
        check(sqlite3_bind_double(stmt_, index, value));
        return *this;
    }
    Statement& bind(int index, long long value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    // True while a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
    }
    // Needed before a statement is bound again, as SQLite rejects binding to one that has been
    // stepped and not reset. Clearing the bindings turns every parameter back to NULL, so no value
    // carries over to the next run.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::string text(int column) const {
        // The text is fetched before its byte count because fetching may convert the value. NULL
        // comes back as an empty string; callers that must tell the two apart ask isNull() first.
        auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    long long integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

SqliteStore::SqliteStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the close. A failed open
        // normally still returns a handle that has to be closed; it is null only when none could
        // be allocated.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open database " + path + ": " + message);
    }
    // Waits up to five seconds for a lock held by another connection to the file before a
    // statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    try {
        exec("PRAGMA journal_mode=WAL");
        // FULL: the WAL is synced at every commit, so an answered write survives even a
        // power loss, not only a killed process.
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA foreign_keys=ON");
        // The check has to precede createSchema: a new file is recognised by having version 0 and
        // no tables, and would be refused if the tables were already there.
        checkFormat();
        createSchema();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle is closed here.
        sqlite3_close(db_);
        throw;
    }
}

SqliteStore::~SqliteStore() {
    // Statements are locals of the methods that use them and are finalized by now; sqlite3_close
    // would refuse to close with any left open.
    sqlite3_close(db_);
}

// Runs one or more statements separated by semicolons and stops at the first failure. Earlier
// statements stay in effect unless the caller has opened a transaction, as insertPlayers does.
void SqliteStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message);
    }
}

// The file's layout version (PRAGMA user_version). A file of another layout is refused
// with a message rather than half-upgraded.
void SqliteStore::checkFormat() {
    Statement version(db_, "PRAGMA user_version");
    version.step();
    long long found = version.integer(0);
    if (found == kFormatVersion) return;
    Statement tables(db_, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table'");
    tables.step();
    // Version 0 is also what SQLite reports for a file that never had one set, so the table count
    // separates a new, empty file, which gets stamped below, from an existing database of unknown
    // layout, which is refused.
    if (found != 0 || tables.integer(0) != 0)
        throw std::runtime_error("database layout " + std::to_string(found) + " is not " +
                                 std::to_string(kFormatVersion) +
                                 " (made by another kuzo-backend version)");
    exec(("PRAGMA user_version=" + std::to_string(kFormatVersion)).c_str());
}

// Ranking order: score descending, then who reached that score first. `reached` is a
// number drawn from a counter whenever a player's score changes (and at registration),
// so it is unique and orders the ties.
//
// Two count tables, kept exact by triggers in the same transaction as every change, give
// a rank without walking the players:
//   score_counts(score, n): players per score; the players above a score are a sum over
//     the distinct scores above it.
//   tie_counts(score, block, n): players per score and block of 4096 `reached` values;
//     the players ahead within the same score are a sum over the blocks before the
//     player's block plus a count of at most 4096 index entries inside it. A large tie
//     (all the players who never won a round) thus costs a few hundred rows, not its size.
void SqliteStore::createSchema() {
    // Every statement tolerates being repeated, so this runs on each open and again in
    // insertPlayers to restore what that dropped. The counter is seeded only when missing, which
    // keeps `reached` numbers growing across restarts. Count rows that fall to zero are deleted,
    // so the sums in rankOf visit only scores and blocks in use. The shift by 12 in the triggers
    // must agree with kTieBlockBits and with the rebuild in insertPlayers.
    exec(R"sql(
CREATE TABLE IF NOT EXISTS players(
  id INTEGER PRIMARY KEY,
  fb_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  score REAL NOT NULL DEFAULT 0,
  reached INTEGER NOT NULL,
  last_points REAL);
CREATE INDEX IF NOT EXISTS players_by_score ON players(score DESC, reached);
CREATE TABLE IF NOT EXISTS collectables(
  player_id INTEGER PRIMARY KEY REFERENCES players(id) ON DELETE CASCADE,
  achievement TEXT NOT NULL, gold TEXT NOT NULL, silver TEXT NOT NULL, bronze TEXT NOT NULL,
  game_played TEXT NOT NULL, game_won TEXT NOT NULL,
  round_played TEXT NOT NULL, round_won TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash TEXT PRIMARY KEY,
  player TEXT NOT NULL,
  expires_at INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS sessions_by_expiry ON sessions(expires_at);
CREATE TABLE IF NOT EXISTS short_links(code TEXT PRIMARY KEY, target TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
INSERT OR IGNORE INTO counters(name, value) VALUES('reached', 0);
CREATE TABLE IF NOT EXISTS score_counts(score REAL PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS tie_counts(score REAL NOT NULL, block INTEGER NOT NULL,
  n INTEGER NOT NULL, PRIMARY KEY(score, block)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS players_count_insert AFTER INSERT ON players BEGIN
  INSERT INTO score_counts(score, n) VALUES(NEW.score, 1)
    ON CONFLICT(score) DO UPDATE SET n = n + 1;
  INSERT INTO tie_counts(score, block, n) VALUES(NEW.score, NEW.reached >> 12, 1)
    ON CONFLICT(score, block) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS players_count_update AFTER UPDATE OF score ON players
  WHEN OLD.score <> NEW.score BEGIN
  UPDATE score_counts SET n = n - 1 WHERE score = OLD.score;
  DELETE FROM score_counts WHERE score = OLD.score AND n <= 0;
  INSERT INTO score_counts(score, n) VALUES(NEW.score, 1)
    ON CONFLICT(score) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS players_tie_update AFTER UPDATE OF score, reached ON players
  WHEN OLD.score <> NEW.score OR OLD.reached <> NEW.reached BEGIN
  UPDATE tie_counts SET n = n - 1 WHERE score = OLD.score AND block = OLD.reached >> 12;
  DELETE FROM tie_counts WHERE score = OLD.score AND block = OLD.reached >> 12 AND n <= 0;
  INSERT INTO tie_counts(score, block, n) VALUES(NEW.score, NEW.reached >> 12, 1)
    ON CONFLICT(score, block) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS players_count_delete AFTER DELETE ON players BEGIN
  UPDATE score_counts SET n = n - 1 WHERE score = OLD.score;
  DELETE FROM score_counts WHERE score = OLD.score AND n <= 0;
  UPDATE tie_counts SET n = n - 1 WHERE score = OLD.score AND block = OLD.reached >> 12;
  DELETE FROM tie_counts WHERE score = OLD.score AND block = OLD.reached >> 12 AND n <= 0;
END;
)sql");
}

// Adds one and reads the new value in a single statement. Callers are already inside a write
// transaction, so the number and the row that uses it are committed or rolled back together.
long long SqliteStore::nextReached() {
    Statement next(db_,
                   "UPDATE counters SET value = value + 1 WHERE name = 'reached' RETURNING value");
    next.step();
    return next.integer(0);
}

// BEGIN IMMEDIATE takes the write lock at once: a read-then-write never has to be retried.
template <typename Work>
auto SqliteStore::inTransaction(Work&& work) -> decltype(work()) {
    exec("BEGIN IMMEDIATE");
    try {
        // Statements declared inside `work` are finalized when it returns, before the COMMIT. The
        // result is held in a variable, so `work` must return a value; saveSession returns 0 for
        // that reason.
        auto result = work();
        exec("COMMIT");
        return result;
    } catch (...) {
        // Calls SQLite directly rather than exec(), so a failing rollback cannot throw and replace
        // the original error. A failed COMMIT also ends up here.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

RegisterOutcome SqliteStore::registerPlayer(const std::string& id, const std::string& name) {
    std::lock_guard lock(mutex_);
    return inTransaction([&] {
        // The update is tried first and its change count tells whether the player exists. SQLite
        // counts matched rows, so registering again under the same name still yields `renamed`.
        // Score and `reached` are untouched, so the player keeps its place.
        Statement rename(db_, "UPDATE players SET name = ?2 WHERE fb_id = ?1");
        rename.bind(1, id).bind(2, name).step();
        if (sqlite3_changes(db_) > 0) return RegisterOutcome::renamed;
        Statement insert(db_,
                         "INSERT INTO players(fb_id, name, score, reached) VALUES(?1, ?2, 0, ?3)");
        // A new player starts at score 0 with a fresh `reached`, and so stands behind everyone
        // already at 0.
        insert.bind(1, id).bind(2, name).bind(3, nextReached()).step();
        return RegisterOutcome::created;
    });
}

std::optional<Player> SqliteStore::findPlayer(const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT fb_id, name, score, last_points FROM players WHERE fb_id = ?1");
    if (!find.bind(1, id).step()) return std::nullopt;
    Player player{find.text(0), find.text(1), find.real(2), std::nullopt};
    // NULL means no last points are stored, which differs from a stored 0, so the field is left
    // empty.
    if (!find.isNull(3)) player.lastPoints = find.real(3);
    return player;
}

std::optional<Collectables> SqliteStore::collectables(const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement find(db_,
                   "SELECT c.achievement, c.gold, c.silver, c.bronze, c.game_played, c.game_won,"
                   " c.round_played, c.round_won FROM collectables c"
                   " JOIN players p ON p.id = c.player_id WHERE p.fb_id = ?1");
    // The join finds no row both for an unknown player and for a known one with nothing saved;
    // both give nullopt.
    if (!find.bind(1, id).step()) return std::nullopt;
    Collectables values;
    // The order of the columns in the SELECT is the order of the array, and saveCollectables binds
    // in that same order. Changing one means changing the other, or values move to the wrong
    // field.
    for (int i = 0; i < 8; ++i) values[static_cast<size_t>(i)] = find.text(i);
    return values;
}

bool SqliteStore::saveCollectables(const std::string& id, const Collectables& values) {
    std::lock_guard lock(mutex_);
    // The row is inserted from a SELECT on players, so an unknown identifier produces no row, no
    // change and a result of false. SQLite also needs the WHERE here: without it, the ON of the
    // upsert would be parsed as a join condition.
    Statement upsert(db_,
                     "INSERT INTO collectables(player_id, achievement, gold, silver, bronze,"
                     " game_played, game_won, round_played, round_won)"
                     " SELECT id, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9 FROM players WHERE fb_id = ?1"
                     " ON CONFLICT(player_id) DO UPDATE SET achievement = excluded.achievement,"
                     " gold = excluded.gold, silver = excluded.silver, bronze = excluded.bronze,"
                     " game_played = excluded.game_played, game_won = excluded.game_won,"
                     " round_played = excluded.round_played, round_won = excluded.round_won");
    upsert.bind(1, id);
    // Value 0 goes to ?2 and value 7 to ?9, as ?1 is the identifier.
    for (int i = 0; i < 8; ++i) upsert.bind(i + 2, values[static_cast<size_t>(i)]);
    upsert.step();
    return sqlite3_changes(db_) > 0;
}

bool SqliteStore::reportScore(const std::string& id, double points) {
    std::lock_guard lock(mutex_);
    return inTransaction([&] {
        Statement find(db_, "SELECT id, score, last_points FROM players WHERE fb_id = ?1");
        if (!find.bind(1, id).step()) return false;
        long long rowId = find.integer(0);
        ScoreState state{find.real(1), std::nullopt};
        if (!find.isNull(2)) state.lastPoints = find.real(2);
        // The new state is computed from the row read in this same transaction, so no other writer
        // can change the score between the read and the update.
        ReportOutcome outcome = applyReport(state, points);
        // Only a gain draws a new `reached`, which puts the player behind those already at the new
        // score. If A came to 30 with number 7 and B with number 9, A ranks ahead.
        if (outcome.gained > 0) {
            Statement raise(db_,
                            "UPDATE players SET score = ?2, reached = ?3, last_points = ?4"
                            " WHERE id = ?1");
            raise.bind(1, rowId).bind(2, outcome.state.score).bind(3, nextReached());
            raise.bind(4, *outcome.state.lastPoints).step();
        } else if (outcome.state.lastPoints != state.lastPoints) {
            Statement keep(db_, "UPDATE players SET last_points = ?2 WHERE id = ?1");
            keep.bind(1, rowId).bind(2, *outcome.state.lastPoints).step();
        }
        return true;
    });
}

// The rank is one more than the number of players ahead: those with a higher score, those in
// earlier tie blocks, and those earlier in the same block. With 12 bits, `reached` 10000 is in
// block 2, so blocks 0 and 1 are summed and index entries 8192 to 9999 are counted. If these give
// 2, 5 and 3, the rank is 11.
long long SqliteStore::rankOf(double score, long long reached) {
    Statement above(db_, "SELECT COALESCE(SUM(n), 0) FROM score_counts WHERE score > ?1");
    above.bind(1, score).step();
    long long block = reached >> kTieBlockBits;
    Statement blocksAhead(db_,
                          "SELECT COALESCE(SUM(n), 0) FROM tie_counts WHERE score = ?1"
                          " AND block < ?2");
    blocksAhead.bind(1, score).bind(2, block).step();
    // INDEXED BY makes the statement fail if the index is missing instead of quietly scanning the
    // table.
    Statement inBlock(db_,
                      "SELECT COUNT(*) FROM players INDEXED BY players_by_score"
                      " WHERE score = ?1 AND reached >= ?2 AND reached < ?3");
    inBlock.bind(1, score).bind(2, block << kTieBlockBits).bind(3, reached).step();
    return above.integer(0) + blocksAhead.integer(0) + inBlock.integer(0) + 1;
}

std::optional<RankView> SqliteStore::rank(const std::string& id, unsigned topCount) {
    std::lock_guard lock(mutex_);
    // One read transaction, so the own line and the list see the same state.
    exec("BEGIN");
    try {
        Statement find(db_, "SELECT fb_id, name, score, reached FROM players WHERE fb_id = ?1");
        if (!find.bind(1, id).step()) {
            exec("COMMIT");
            return std::nullopt;
        }
        RankView view;
        view.self.player = Player{find.text(0), find.text(1), find.real(2), std::nullopt};
        // rankOf runs inside the read transaction opened above, so its three sums and the list
        // below agree even if another process commits meanwhile.
        view.self.rank = rankOf(view.self.player.score, find.integer(3));

        Statement top(db_,
                      "SELECT fb_id, name, score FROM players INDEXED BY players_by_score"
                      " ORDER BY score DESC, reached LIMIT ?1");
        // The cast picks the integer overload; a plain unsigned would be ambiguous between it and
        // the double one. A topCount of 0 gives an empty list.
        top.bind(1, static_cast<long long>(topCount));
        while (top.step()) {
            // Ties are ordered by who reached the score first, so every rank is distinct.
            long long position = static_cast<long long>(view.top.size()) + 1;
            view.top.push_back(
                {Player{top.text(0), top.text(1), top.real(2), std::nullopt}, position});
        }
        exec("COMMIT");
        return view;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteStore::insertPlayers(const std::vector<Player>& players) {
    std::lock_guard lock(mutex_);
    exec("BEGIN");
    try {
        // Per-row index and count upkeep is what makes a bulk load slow: drop both, load,
        // then rebuild them once, all inside the one transaction. The players reach their
        // scores in the order given.
        exec("DROP TRIGGER players_count_insert; DROP INDEX players_by_score");
        // The counter is read once, raised in memory for each player and written back after the
        // loop. From 100, three players get 101, 102 and 103, and 103 is stored.
        Statement first(db_, "SELECT value FROM counters WHERE name = 'reached'");
        first.step();
        long long reached = first.integer(0);
        Statement insert(db_,
                         "INSERT INTO players(fb_id, name, score, reached, last_points)"
                         " VALUES(?1, ?2, ?3, ?4, ?5)");
        for (const Player& player : players) {
            insert.bind(1, player.id).bind(2, player.name).bind(3, player.score).bind(4, ++reached);
            if (player.lastPoints) insert.bind(5, *player.lastPoints);
            // A duplicate identifier breaks the UNIQUE rule and throws, which undoes the whole
            // load. The rollback also restores the dropped trigger and index, as SQLite's schema
            // changes are transactional.
            insert.step();
            // Besides allowing the next bind, this clears ?5, so a player without last points gets
            // NULL and not the previous player's value.
            insert.reset();
        }
        Statement last(db_, "UPDATE counters SET value = ?1 WHERE name = 'reached'");
        last.bind(1, reached).step();
        // The counts are emptied and recomputed from the whole table, as it may have held players
        // before the load.
        exec(
            "DELETE FROM score_counts;"
            "INSERT INTO score_counts(score, n) SELECT score, COUNT(*) FROM players GROUP BY score;"
            "DELETE FROM tie_counts;"
            "INSERT INTO tie_counts(score, block, n)"
            " SELECT score, reached >> 12, COUNT(*) FROM players GROUP BY score, reached >> 12;");
        // Recreates the index and the insert trigger before the COMMIT, so no other connection
        // sees the database without them. Running it before the loop would bring back the per-row
        // cost.
        createSchema();
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Sessions name the player by its account identifier, not its row: a session issued at
// registration stays valid whatever happens to the row's number.
void SqliteStore::saveSession(const std::string& tokenHash, const std::string& playerId,
                              long long expiresAt, long long now) {
    std::lock_guard lock(mutex_);
    inTransaction([&] {
        // Each new session clears out the expired ones, using the index on expires_at. The bound
        // matches sessionPlayer: a session expiring at 1000 is valid at 999 and gone at 1000.
        Statement purge(db_, "DELETE FROM sessions WHERE expires_at <= ?1");
        purge.bind(1, now).step();
        Statement insert(db_,
                         "INSERT OR REPLACE INTO sessions(token_hash, player, expires_at) "
                         "VALUES(?1, ?2, ?3)");
        insert.bind(1, tokenHash).bind(2, playerId).bind(3, expiresAt).step();
        return 0;
    });
}

std::optional<std::string> SqliteStore::sessionPlayer(const std::string& tokenHash, long long now) {
    std::lock_guard lock(mutex_);
    // The expiry is tested here as well, because an expired row stays in the table until the next
    // saveSession removes it.
    Statement find(db_, "SELECT player FROM sessions WHERE token_hash = ?1 AND expires_at > ?2");
    find.bind(1, tokenHash).bind(2, now);
    if (!find.step()) return std::nullopt;
    return find.text(0);
}

bool SqliteStore::saveLink(const std::string& code, const std::string& target) {
    std::lock_guard lock(mutex_);
    // A code already in use keeps its first target and the call returns false, even when the
    // target is the same, so the caller can tell that nothing was stored.
    Statement insert(db_, "INSERT OR IGNORE INTO short_links(code, target) VALUES(?1, ?2)");
    insert.bind(1, code).bind(2, target).step();
    return sqlite3_changes(db_) == 1;
}

std::optional<std::string> SqliteStore::findLink(const std::string& code) {
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT target FROM short_links WHERE code = ?1");
    find.bind(1, code);
    if (!find.step()) return std::nullopt;
    return find.text(0);
}

}  // namespace backend
