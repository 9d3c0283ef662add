#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <nlohmann/json.hpp>

namespace lumivox::shell::sql {

// Binds the page's parameter list to one statement. "?" and named placeholders take the next
// values in order (`consumed` carries the count across the statements of one text); "?NNN",
// "$NNN", ":NNN" and "@NNN" take value NNN of the list. A placeholder without a value fails.
void bind_values(sqlite3_stmt* statement, const nlohmann::json& values, std::size_t& consumed);

}  // namespace lumivox::shell::sql
