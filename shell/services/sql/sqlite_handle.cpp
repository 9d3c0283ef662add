/*
 * Opens SQLite connections and runs statement text on them, turning SQLite failures into
 * sql_error. for_each_statement cuts a text into prepared statements and hands each to a callback;
 * run_script supplies one that steps until no row is left. A text that proves to be a single
 * statement goes through run_kept, which returns it to the cache for the next call with the same
 * text. Handles are held by connection_ptr and statement_ptr, so an exception closes or finalizes
 * them on its way out.
 */
#include "sqlite_handle.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

#include "connection_limits.hpp"
#include "statement_cache.hpp"

namespace lumivox::shell::sql {

namespace {

// Other processes (an older instance closing, a backup tool) may hold the file for a moment.
constexpr int busy_timeout_ms = 5000;

}  // namespace

connection_ptr open_connection(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int status =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Owned before the status is looked at: SQLite usually returns a handle even when opening fails,
  // and that handle must be closed too. It also carries the error message read below.
  connection_ptr connection(raw);
  if (status != SQLITE_OK) {
    if (!connection) throw sql_error("out of memory opening " + file.string());
    throw sql_error("unable to open database file " + file.string() + ": " +
                    sqlite3_errmsg(connection.get()));
  }
  sqlite3_busy_timeout(connection.get(), busy_timeout_ms);
  restrict_connection(connection.get());
  return connection;
}

void throw_error(sqlite3* connection) { throw sql_error(sqlite3_errmsg(connection)); }

namespace {

bool is_blank(const char* from, const char* to) {
  return std::all_of(from, to, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Runs a statement that is the whole text, then keeps it, also when the run failed.
void run_kept(std::string_view text, statement_ptr statement,
              const std::function<void(sqlite3_stmt*)>& run, statement_cache& cache) {
  try {
    run(statement.get());
  } catch (...) {
    // The exception already holds its own copy of the error text, so the reset done by give_back
    // cannot change what is reported.
    cache.give_back(text, std::move(statement));
    throw;
  }
  cache.give_back(text, std::move(statement));
}

}  // namespace

void for_each_statement(sqlite3* connection, std::string_view text,
                        const std::function<void(sqlite3_stmt*)>& run, statement_cache* cache) {
  // SQLite stops reading at a NUL, which would silently drop the rest of the text.
  if (text.find('\0') != std::string_view::npos)
    throw sql_error("the statement text contains a NUL character");
  // sqlite3_prepare_v2 takes the length as an int, and a negative length means "read up to a NUL",
  // which a string_view need not have.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw sql_error("the statement text is too long");
  if (cache)
    if (auto kept = cache->take(text)) return run_kept(text, std::move(kept), run, *cache);
  const char* rest = text.data();
  const char* const end = text.data() + text.size();
  while (rest < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Each statement is prepared only after the ones before it have run, so "CREATE TABLE t(a);
    // INSERT INTO t VALUES(1)" finds its table.
    const int status =
        sqlite3_prepare_v2(connection, rest, static_cast<int>(end - rest), &raw, &tail);
    statement_ptr statement(raw);
    if (status != SQLITE_OK) throw_error(connection);
    if (tail == rest) break;
    // Only white space may follow: "SELECT 1;  " is kept under its text, while "SELECT 1; -- note"
    // is prepared afresh each time.
    const bool whole = cache && rest == text.data() && is_blank(tail, end);
    rest = tail;
    // SQLite reports success with a null statement for a stretch of only comments or blanks;
    // `rest` has already moved past it.
    if (!statement) continue;
    if (whole) return run_kept(text, std::move(statement), run, *cache);
    run(statement.get());
  }
}

bool step(sqlite3* connection, sqlite3_stmt* statement) {
  const int status = sqlite3_step(statement);
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  // sqlite3_errmsg describes the latest call on the connection, so nothing may run on it between
  // the failure and this line.
  throw_error(connection);
}

void run_script(sqlite3* connection, std::string_view text) {
  for_each_statement(connection, text, [connection](sqlite3_stmt* statement) {
    while (step(connection, statement)) {
    }
  });
}

}  // namespace lumivox::shell::sql
