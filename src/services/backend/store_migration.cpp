/*
 * Copies the tables of a SQLite store into PostgreSQL within one transaction on the target. The
 * target's layout is made first through a short-lived PostgresStore; a separate connection then
 * checks that the tables are empty, takes the rows page by page through copyTable, and moves the
 * sequences past the copied values. An exception after BEGIN leads to a rollback and is passed on
 * to the caller.
 */
#include "services/backend/store_migration.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "services/backend/postgres_connection.h"
#include "services/backend/postgres_store.h"
#include "services/backend/sqlite_store.h"

namespace backend {

namespace {

// The widest table has 9 columns, so a full page binds 9,000 parameters, below the 65,535
// PostgreSQL takes in one statement.
constexpr long long kPage = 1000;  // rows read and written at a time

struct Table {
    const char* name;
    const char* columns;
    int columnCount;
    const char* key;  // the first column: pages are read in its order
};

// migrateSqliteToPostgres picks these entries by index, so a change of order must be made there
// too. columnCount must match the column list: it sets both the placeholders and the step from row
// to row.
const Table kTables[] = {
    {"players", "id, fb_id, name, score, reached, last_points", 6, "id"},
    {"collectables",
     "player_id, achievement, gold, silver, bronze, game_played, game_won, round_played, "
     "round_won",
     9, "player_id"},
    {"sessions", "token_hash, player, expires_at", 3, "token_hash"},
    {"short_links", "code, target", 2, "code"},
};

// Two rows of short_links end in "VALUES(?1,?2),(?3,?4)". Zero rows would give invalid SQL;
// copyTable stops before that.
std::string insertSql(const Table& table, size_t rows) {
    std::string sql = std::string("INSERT INTO ") + table.name + "(" + table.columns + ") VALUES";
    int parameter = 0;
    for (size_t r = 0; r < rows; ++r) {
        sql += r ? ",(" : "(";
        for (int c = 0; c < table.columnCount; ++c)
            sql += (c ? ",?" : "?") + std::to_string(++parameter);
        sql += ")";
    }
    return sql;
}

// Copies one table page by page in key order; answers the rows copied.
long long copyTable(SqlStore& source, PostgresConnection& target, const Table& table) {
    std::string select = std::string("SELECT ") + table.columns + " FROM " + table.name;
    std::string first = select + " ORDER BY " + table.key + " LIMIT ?1";
    // Going on from the last key, not an offset, needs unique keys: rows sharing a key across a
    // page border would be skipped.
    std::string next = select + " WHERE " + table.key + " > ?1 ORDER BY " + table.key + " LIMIT ?2";
    long long copied = 0;
    std::optional<SqlValue> after;
    for (;;) {
        std::vector<SqlValue> page;
        if (after) page.push_back(*after);
        page.emplace_back(kPage);
        auto rows = source.query(after ? next : first, page).rows;
        if (rows.empty()) break;
        std::vector<SqlValue> values;
        for (SqlRow& row : rows)
            for (SqlValue& value : row.values) values.push_back(std::move(value));
        target.run(insertSql(table, rows.size()), values);
        copied += static_cast<long long>(rows.size());
        // The key of the page's last row: with 1000 rows of 6 columns, index 999 * 6 = 5994.
        after = values[(rows.size() - 1) * static_cast<size_t>(table.columnCount)];
        // A short page is the last. Exactly 1000 rows cost one more query, which comes back empty.
        if (static_cast<long long>(rows.size()) < kPage) break;
    }
    return copied;
}

long long countOf(SqlConnection& connection, const std::string& sql) {
    return connection.run(sql).rows.at(0).integer(0);
}

}  // namespace

MigratedCounts migrateSqliteToPostgres(const std::string& from, const std::string& to) {
    if (engineOf(to) != SqlEngine::postgresql)
        throw std::runtime_error("the target must be a postgresql:// connection string");
    // Checked first because opening creates a missing file, and a mistyped path would then pass as
    // an empty store.
    if (!std::filesystem::exists(from)) throw std::runtime_error("no SQLite store at " + from);
    SqliteStore source(from, 1);
    { PostgresStore layout(to, 1); }  // creates (or checks) the target's layout
    PostgresConnection target(to);
    target.script("BEGIN");
    try {
        for (const Table& table : kTables)
            if (countOf(target, std::string("SELECT COUNT(*) FROM ") + table.name) != 0)
                throw std::runtime_error(std::string("the target already holds ") + table.name +
                                         ": migrate into an empty database");
        MigratedCounts counts;
        counts.players = copyTable(source, target, kTables[0]);
        counts.collectables = copyTable(source, target, kTables[1]);
        counts.sessions = copyTable(source, target, kTables[2]);
        counts.links = copyTable(source, target, kTables[3]);
        // New players get numbers after the copied ones, and reach scores after them.
        target.script(
            "SELECT setval(pg_get_serial_sequence('players', 'id'), COALESCE(MAX(id), 1),"
            " MAX(id) IS NOT NULL) FROM players");
        // setval's last argument says whether the value is already used. A counter of 7 makes the
        // next number 8; a counter of 0 is raised to 1, marked unused, and the next number is 1.
        std::vector<SqlValue> reached{
            source.query("SELECT value FROM counters WHERE name = 'reached'")
                .rows.at(0)
                .integer(0)};
        target.run("SELECT setval('reached_counter', GREATEST(?1::bigint, 1), ?1::bigint > 0)",
                   reached);
        target.script("COMMIT");
        return counts;
    } catch (...) {
        // A failing ROLLBACK is swallowed so that the caller sees the first error.
        try {
            target.script("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

}  // namespace backend
