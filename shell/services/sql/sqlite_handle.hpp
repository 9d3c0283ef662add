#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace lumivox::shell::sql {

// Every SQLite failure inside the service; its text is what the page receives.
class sql_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct connection_closer {
  // close_v2 also rolls back a transaction that is still open.
  void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
struct statement_finalizer {
  void operator()(sqlite3_stmt* handle) const { sqlite3_finalize(handle); }
};
using connection_ptr = std::unique_ptr<sqlite3, connection_closer>;
using statement_ptr = std::unique_ptr<sqlite3_stmt, statement_finalizer>;

// Opens (creating when missing) the database file; its folder must exist.
connection_ptr open_connection(const std::filesystem::path& file);

[[noreturn]] void throw_error(sqlite3* connection);

class statement_cache;

// Prepares each statement of `text` in order and hands it to `run`, which steps it. Comments and
// blank stretches between statements are skipped. A text of one statement is taken from `cache`
// and given back to it after the run, when a cache is given.
void for_each_statement(sqlite3* connection, std::string_view text,
                        const std::function<void(sqlite3_stmt*)>& run,
                        statement_cache* cache = nullptr);

// Steps a statement once; true while it yields rows.
bool step(sqlite3* connection, sqlite3_stmt* statement);

// Runs every statement of a parameterless script, discarding rows.
void run_script(sqlite3* connection, std::string_view text);

}  // namespace lumivox::shell::sql
