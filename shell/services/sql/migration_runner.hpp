#pragma once

#include <sqlite3.h>

#include <string_view>
#include <vector>

#include "sql_service.hpp"

namespace lumivox::shell::sql {

// The bookkeeping table: one row per applied migration. Whole-library export, import and reset
// leave it alone by this name.
inline constexpr std::string_view migrations_table = "_lumivox_migrations";

// Brings the database up to the list: refuses a half-applied migration, a recorded version the
// list lacks or a recorded text that changed; applies each missing migration in version order,
// each in its own transaction together with its bookkeeping row. Throws sql_error.
void apply_migrations(sqlite3* connection, std::vector<migration> list);

}  // namespace lumivox::shell::sql
