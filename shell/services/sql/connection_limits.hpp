#pragma once

#include <sqlite3.h>

#include <cstddef>

namespace lumivox::shell::sql {

// The longest text or BLOB a statement may make: well above anything the program stores, far
// below what a page could use to exhaust memory.
inline constexpr int longest_value = 256 * 1024 * 1024;

// Closes what the page's SQL text could otherwise reach beyond its own database: other files
// (ATTACH, DETACH, VACUUM INTO), functions that read or write raw memory (the two-argument
// fts3_tokenizer of builds that enable it) and extension loading; and what could corrupt the
// database file (defensive mode, refused pragmas). Also caps value sizes.
void restrict_connection(sqlite3* connection);

}  // namespace lumivox::shell::sql
