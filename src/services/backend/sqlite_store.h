// The store on one SQLite file in WAL mode with full sync: a write is on disk before the
// call returns, so a crash right after an answer loses nothing that was answered. One
// writer connection and a few readers (readers never wait for the writer).
#pragma once

#include <string>

#include "services/backend/sql_store.h"

namespace backend {

class SqliteStore final : public SqlStore {
  public:
    // Opens (creating when missing) the database; throws std::runtime_error on failure.
    // ":memory:" is one connection (each connection would see its own database).
    explicit SqliteStore(const std::string& path, unsigned readers = 3,
                         size_t recentPlayers = kDefaultRecentPlayers);
};

}  // namespace backend
