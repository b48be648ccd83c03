/*
 * Brings a database to the current layout inside one transaction. migrateSchema reads the stored
 * version, then either creates everything at once for an empty database or runs one step after
 * another from kMigrations, recording the version as it goes. A failure on the way rolls all of it
 * back. Differences between SQLite and PostgreSQL are settled by the dialect or by a branch on the
 * connection's engine.
 */
#include "services/backend/schema.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/backend/sql_dialect.h"

namespace backend {

namespace {

// The current layout, one text for both engines.
constexpr const char* kLayout = R"sql(
CREATE TABLE players(
  id {id},
  fb_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  score DOUBLE PRECISION NOT NULL DEFAULT 0,
  reached BIGINT NOT NULL,
  last_points DOUBLE PRECISION);
CREATE INDEX players_by_score ON players(score DESC, reached);
CREATE TABLE collectables(
  player_id BIGINT PRIMARY KEY REFERENCES players(id) ON DELETE CASCADE,
  achievement TEXT NOT NULL, gold TEXT NOT NULL, silver TEXT NOT NULL, bronze TEXT NOT NULL,
  game_played TEXT NOT NULL, game_won TEXT NOT NULL,
  round_played TEXT NOT NULL, round_won TEXT NOT NULL);
CREATE TABLE sessions(
  token_hash TEXT PRIMARY KEY,
  player TEXT NOT NULL,
  expires_at BIGINT NOT NULL){without_rowid};
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE TABLE short_links(code TEXT PRIMARY KEY, target TEXT NOT NULL){without_rowid};
CREATE TABLE schema_version(version BIGINT NOT NULL);
)sql";

// The row is inserted together with the table, so an UPDATE of the counter has a row to work on
// from the start.
constexpr const char* kSqliteCounter = R"sql(
CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO counters(name, value) VALUES('reached', 0);
)sql";

// Takes the place of SQLite's counters table. A sequence hands out numbers without making
// concurrent transactions wait for each other.
constexpr const char* kPostgresCounter = "CREATE SEQUENCE reached_counter";

// 2 -> 3 (SQLite only: PostgreSQL stores began at 3).
constexpr const char* kSqliteDropCounts = R"sql(
DROP TRIGGER IF EXISTS players_count_insert;
DROP TRIGGER IF EXISTS players_count_update;
DROP TRIGGER IF EXISTS players_tie_update;
DROP TRIGGER IF EXISTS players_count_delete;
DROP TABLE IF EXISTS score_counts;
DROP TABLE IF EXISTS tie_counts;
CREATE TABLE schema_version(version BIGINT NOT NULL);
)sql";

// One step for one engine, raising the layout from `from` to the next version.
struct Migration {
    long long from;
    SqlEngine engine;
    const char* sql;
};
// When kSchemaVersion goes up, each engine with stores at the previous version needs an entry
// here, or migrateSchema refuses those stores.
const std::vector<Migration> kMigrations = {{2, SqlEngine::sqlite, kSqliteDropCounts}};

// Reads the first column of the first row, and gives 0 when the statement returns no rows.
long long countOf(SqlConnection& connection, std::string_view sql) {
    auto result = connection.run(sql);
    return result.rows.empty() ? 0 : result.rows[0].integer(0);
}

// On PostgreSQL only the current schema is searched, so a table of the same name in another schema
// does not count.
bool hasVersionTable(SqlConnection& connection) {
    if (connection.engine() == SqlEngine::sqlite)
        return countOf(connection,
                       "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'schema_version'") > 0;
    return countOf(connection,
                   "SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema()"
                   " AND tablename = 'schema_version'") > 0;
}

long long tableCount(SqlConnection& connection) {
    if (connection.engine() == SqlEngine::sqlite)
        return countOf(connection, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table'");
    return countOf(connection,
                   "SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema()");
}

// Deleting before inserting leaves exactly one row. migrateSchema calls this inside its
// transaction, so other connections do not see the table empty in between.
void storeVersion(SqlConnection& connection) {
    connection.run("DELETE FROM schema_version");
    SqlValue version = kSchemaVersion;
    connection.run("INSERT INTO schema_version(version) VALUES(?1)", {&version, 1});
    // Also in the file header, where the sqlite3 shell and older servers look.
    if (connection.engine() == SqlEngine::sqlite)
        connection.script("PRAGMA user_version=" + std::to_string(kSchemaVersion));
}

void createLayout(SqlConnection& connection) {
    const SqlDialect& dialect = dialectOf(connection.engine());
    // kLayout is not valid SQL until the dialect has filled in {id} and {without_rowid}.
    connection.script(dialect.layout(kLayout));
    connection.script(connection.engine() == SqlEngine::sqlite ? kSqliteCounter : kPostgresCounter);
}

}  // namespace

// Looks for the version table first, then SQLite's header. An empty database has neither table nor
// header version and gives 0, which migrateSchema takes as the sign to create the layout.
long long storedSchemaVersion(SqlConnection& connection) {
    if (hasVersionTable(connection))
        return countOf(connection, "SELECT MAX(version) FROM schema_version");
    // Layouts before 3 kept their version only in SQLite's file header.
    long long header =
        connection.engine() == SqlEngine::sqlite ? countOf(connection, "PRAGMA user_version") : 0;
    // On PostgreSQL the header is always 0 here, so a single table in the schema without
    // schema_version beside it is enough to be refused.
    if (header == 0 && tableCount(connection) != 0)
        throw std::runtime_error("the database holds tables of another program");
    return header;
}

void migrateSchema(SqlConnection& connection) {
    const SqlDialect& dialect = dialectOf(connection.engine());
    // Opened before the version is read, so that the decision and the changes it leads to belong
    // to one transaction.
    connection.script(dialect.beginWrite);
    try {
        // Two servers starting on one PostgreSQL database: one migrates, the other waits.
        if (connection.engine() == SqlEngine::postgresql)
            connection.script("SELECT pg_advisory_xact_lock(7210491)");
        // Read only after the advisory lock is held. That lock lasts until the transaction ends,
        // so a waiting server does not decide while the other is still migrating.
        long long version = storedSchemaVersion(connection);
        if (version > kSchemaVersion)
            throw std::runtime_error("database layout " + std::to_string(version) +
                                     " is newer than this kuzo-backend's (" +
                                     std::to_string(kSchemaVersion) + ")");
        // A new database gets the current layout directly. Setting `version` here also keeps the
        // migration loop from running.
        if (version == 0) {
            createLayout(connection);
            version = kSchemaVersion;
            storeVersion(connection);
        }
        // A SQLite store at 2 matches the one entry, runs its script, becomes 3 and leaves the
        // loop. A store at 1 matches nothing and throws, which rolls the transaction back.
        while (version < kSchemaVersion) {
            const Migration* step = nullptr;
            for (const Migration& migration : kMigrations)
                if (migration.from == version && migration.engine == connection.engine())
                    step = &migration;
            if (!step)
                throw std::runtime_error("database layout " + std::to_string(version) +
                                         " cannot be migrated (made by another kuzo-backend)");
            // The script from 2 to 3 creates schema_version itself, which storeVersion needs in
            // order to write.
            connection.script(step->sql);
            ++version;
            storeVersion(connection);
        }
        connection.script("COMMIT");
    } catch (...) {
        // A failing rollback is swallowed so that the caller receives the error that stopped the
        // migration.
        try {
            connection.script("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

}  // namespace backend
