// `kuzo-backend migrate`: moves a SQLite store into an empty PostgreSQL database, every
// record as it is (row numbers, texts byte for byte, scores to the last digit, the `reached`
// order of ties and its counter), in one transaction: all of it or nothing.
#pragma once

#include <string>

namespace backend {

struct MigratedCounts {
    long long players = 0, collectables = 0, sessions = 0, links = 0;
};

// `from`: a SQLite file (its layout migrated to the current one first, as the server would
// on start); `to`: a libpq connection string of a database holding no kuzo-backend
// records. Throws std::runtime_error (nothing written) on any failure.
MigratedCounts migrateSqliteToPostgres(const std::string& from, const std::string& to);

}  // namespace backend
