#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <nlohmann/json.hpp>

namespace lumivox::shell::sql {

// Binds the page's parameter list to one statement. "?" and named placeholders take the next
// values in order (`consumed` carries the count across the statements of one text); "?NNN",
// "$NNN", ":NNN" and "@NNN" take value NNN of the list. A placeholder without a value fails.
void bind_values(sqlite3_stmt* statement, const nlohmann::json& values, std::size_t& consumed);

// The current row's column as JSON: null, integer, real, text, or a blob as a list of bytes.
nlohmann::ordered_json column_value(sqlite3_stmt* statement, int column);

}  // namespace lumivox::shell::sql
