// One connection to a SQL database, whichever engine is behind it. The store speaks only
// this, so the same statements run on SQLite and on PostgreSQL; what differs between the
// two (identity columns, the counter of `reached`, transaction openers) is in SqlDialect.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace backend {

enum class SqlEngine { sqlite, postgresql };

// A value bound to ?N or read from a column. std::monostate is NULL.
using SqlValue = std::variant<std::monostate, long long, double, std::string>;

struct SqlRow {
    std::vector<SqlValue> values;
    bool isNull(size_t column) const;
    long long integer(size_t column) const;  // 0 for NULL; numbers of either kind convert
    double real(size_t column) const;
    std::string text(size_t column) const;  // "" for NULL
};

struct SqlResult {
    std::vector<SqlRow> rows;
    long long changed = 0;  // rows written by an INSERT, UPDATE or DELETE
};

struct SqlCall {
    std::string_view sql;
    std::vector<SqlValue> params;
};

class SqlConnection {
  public:
    virtual ~SqlConnection() = default;
    virtual SqlEngine engine() const = 0;
    // One statement with parameters written ?1, ?2, ...; each value is bound, never spliced
    // in. Throws std::runtime_error on any failure.
    virtual SqlResult run(std::string_view sql, std::span<const SqlValue> params = {}) = 0;
    // Several statements without parameters (schema changes).
    virtual void script(std::string_view sql) = 0;
    // Statements run in order, as run() would, answered in order. A server database gets
    // them all at once (one round trip instead of one each). Throws on any failure; the
    // statements after a failed one are not run.
    virtual std::vector<SqlResult> runAll(std::span<const SqlCall> calls);
};

// The engine a `db` setting names: a libpq connection string starting postgresql:// or
// postgres://, otherwise a SQLite file path.
SqlEngine engineOf(std::string_view db);

// ?NNN parameters rewritten as PostgreSQL's $NNN. Text inside quotes stays as it is.
std::string toPostgresParameters(std::string_view sql);

}  // namespace backend
