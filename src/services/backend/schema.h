// The layout of kuzo-backend's database and its migrations. The layout version is stored
// in the database (table schema_version); on start the store migrates an older layout to
// the current one in one transaction, and refuses one it does not know.
#pragma once

#include "services/backend/sql_connection.h"

namespace backend {

// 2: overall score, reached, last points, count tables kept by triggers (SQLite only).
// 3: ranks from an index in memory; the count tables and their triggers are gone.
inline constexpr long long kSchemaVersion = 3;

// The stored version: 0 for an empty database. Throws for a database that is not
// kuzo-backend's.
long long storedSchemaVersion(SqlConnection& connection);

// Creates or migrates the layout to kSchemaVersion and stores it. Throws (nothing changed)
// for a layout made by a newer kuzo-backend or one it has no migration for.
void migrateSchema(SqlConnection& connection);

}  // namespace backend
