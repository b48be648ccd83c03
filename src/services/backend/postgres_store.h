// The store on a PostgreSQL database, reached with a libpq connection string. Every
// connection of the pool writes; a commit is answered only once the server has it.
#pragma once

#include <memory>
#include <string>

#include "services/backend/sql_store.h"

namespace backend {

class PostgresStore final : public SqlStore {
  public:
    // Throws std::runtime_error when the database cannot be reached or migrated.
    explicit PostgresStore(const std::string& url, unsigned connections = 8,
                           size_t recentPlayers = kDefaultRecentPlayers);
};

// The store a `db` setting names: a postgresql:// connection string or a SQLite path.
std::unique_ptr<SqlStore> openStore(const std::string& db, unsigned connections,
                                    size_t recentPlayers = kDefaultRecentPlayers);

}  // namespace backend
