/*
 * Runs SQL text on one SQLite connection and hands back rows as plain values. run() takes a
 * compiled statement from the cache or compiles it, binds the parameters, steps through the rows
 * copying each out, and leaves the statement reset for its next use; script() bypasses the cache
 * and returns no rows. The connection is opened without SQLite's own mutex and the cached
 * statements are shared by all calls, so one thread at a time may use an object.
 */
#include "services/backend/sqlite_connection.h"

#include <sqlite3.h>

#include <stdexcept>

namespace backend {

SqliteConnection::SqliteConnection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which owns the message and must be closed.
        // The text is therefore copied before the close.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open database " + path + ": " + message);
    }
    // Readers never wait in WAL mode; this bounds how long the writer waits for another
    // process's write.
    sqlite3_busy_timeout(db_, 5000);
    try {
        script("PRAGMA journal_mode=WAL");
        // FULL: the WAL is synced at every commit, so an answered write survives even a
        // power loss, not only a killed process.
        script("PRAGMA synchronous=FULL");
        script("PRAGMA foreign_keys=ON");
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the handle is closed here.
        sqlite3_close(db_);
        throw;
    }
}

SqliteConnection::~SqliteConnection() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
}

void SqliteConnection::fail(const char* what) const {
    throw std::runtime_error(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
}

sqlite3_stmt* SqliteConnection::prepared(std::string_view sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    // The length is passed because a string_view need not end in a zero. A failed prepare throws
    // before the emplace, so the cache holds only usable statements.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK)
        fail("prepare");
    statements_.emplace(std::string(sql), statement);
    return statement;
}

namespace {

int bindOne(sqlite3_stmt* statement, int index, const SqlValue& value) {
    if (auto* number = std::get_if<long long>(&value))
        return sqlite3_bind_int64(statement, index, *number);
    if (auto* real = std::get_if<double>(&value))
        return sqlite3_bind_double(statement, index, *real);
    if (auto* text = std::get_if<std::string>(&value))
        return sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                                 SQLITE_TRANSIENT);
    return sqlite3_bind_null(statement, index);
}

SqlValue column(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER:
            return static_cast<long long>(sqlite3_column_int64(statement, index));
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, index);
        case SQLITE_NULL:
            return std::monostate{};
        default: {
            // Blobs also land here. The text call comes before the byte count, since it may
            // convert the value and change its length.
            auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            return std::string(data ? data : "",
                               static_cast<size_t>(sqlite3_column_bytes(statement, index)));
        }
    }
}

// Resets the statement however the run ends, so a kept statement never holds a read open.
struct ResetOnExit {
    sqlite3_stmt* statement;
    ~ResetOnExit() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

}  // namespace

SqlResult SqliteConnection::run(std::string_view sql, std::span<const SqlValue> params) {
    sqlite3_stmt* statement = prepared(sql);
    ResetOnExit reset{statement};
    // SQLite numbers parameters from 1, so params[0] fills ?1. A placeholder left without a value
    // reads as NULL.
    for (size_t i = 0; i < params.size(); ++i)
        if (bindOne(statement, static_cast<int>(i + 1), params[i]) != SQLITE_OK) fail("bind");
    SqlResult result;
    int columns = sqlite3_column_count(statement);
    for (;;) {
        int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail("step");
        SqlRow row;
        row.values.reserve(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i) row.values.push_back(column(statement, i));
        result.rows.push_back(std::move(row));
    }
    // SQLite updates this count only on INSERT, UPDATE and DELETE; after a SELECT it still shows
    // the previous write.
    result.changed = sqlite3_changes(db_);
    return result;
}

void SqliteConnection::script(std::string_view sql) {
    std::string text(sql);
    char* error = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message);
    }
}

}  // namespace backend
