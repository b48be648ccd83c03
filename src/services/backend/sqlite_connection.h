// SqlConnection on one SQLite connection, its prepared statements kept for reuse.
#pragma once

#include <map>
#include <string>

#include "services/backend/sql_connection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace backend {

class SqliteConnection final : public SqlConnection {
  public:
    // Opens (creating when missing) the file in WAL mode with full sync: a commit is on
    // disk before it returns. Throws std::runtime_error on failure.
    explicit SqliteConnection(const std::string& path);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    SqlEngine engine() const override { return SqlEngine::sqlite; }
    SqlResult run(std::string_view sql, std::span<const SqlValue> params = {}) override;
    void script(std::string_view sql) override;

  private:
    sqlite3_stmt* prepared(std::string_view sql);
    [[noreturn]] void fail(const char* what) const;

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace backend
