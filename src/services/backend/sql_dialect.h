// What differs between the SQL of SQLite and of PostgreSQL, in one place. Everything else
// the store sends is the same text on both.
#pragma once

#include <string>
#include <string_view>

#include "services/backend/sql_connection.h"

namespace backend {

struct SqlDialect {
    SqlEngine engine;
    std::string beginWrite;   // opens a transaction that will write
    std::string beginRead;    // opens a read-only transaction with one snapshot
    std::string forUpdate;    // appended to a SELECT whose rows the transaction rewrites
    std::string nextReached;  // one statement answering the next `reached` number
    // Adds `count` to the `reached` counter; answers the last number reserved.
    std::string reserveReached;

    // A layout statement with {id} (an identity primary key) and {without_rowid} (a
    // table keyed by its primary key only) written in this dialect.
    std::string layout(std::string_view sql) const;
};

const SqlDialect& dialectOf(SqlEngine engine);

}  // namespace backend
