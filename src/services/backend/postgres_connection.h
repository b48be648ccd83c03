// SqlConnection on one libpq connection. Statements are prepared once per connection;
// values travel as text (doubles in their shortest exact form), never spliced into SQL.
#pragma once

#include <map>
#include <string>

#include "services/backend/sql_connection.h"

struct pg_conn;

namespace backend {

class PostgresConnection final : public SqlConnection {
  public:
    // `url`: a libpq connection string. Throws std::runtime_error when it cannot connect.
    explicit PostgresConnection(const std::string& url);
    ~PostgresConnection() override;
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    SqlEngine engine() const override { return SqlEngine::postgresql; }
    SqlResult run(std::string_view sql, std::span<const SqlValue> params = {}) override;
    void script(std::string_view sql) override;

    // Sent at once in pipeline mode and answered in order. Any failure throws after the
    // pipeline is drained.
    std::vector<SqlResult> runAll(std::span<const SqlCall> calls) override;

    // Payloads of notifications on the channels this connection LISTENs to, waiting up to
    // `timeout` for the first. Throws when the connection is lost.
    std::vector<std::string> notifications(int timeoutMillis);

  private:
    const std::string& prepared(std::string_view sql);
    void reconnectIfLost();

    pg_conn* conn_ = nullptr;
    std::map<std::string, std::string, std::less<>> statements_;  // SQL -> statement name
};

}  // namespace backend
