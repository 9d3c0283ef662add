/*
 * Brings a SQLite database up to a list of migrations, using a table that records the version and
 * digest of each one applied. The table is created first, since the queries after it read it; a
 * half-applied or unknown recorded version then stops the run before any migration starts. The
 * list is next walked in version order: recorded entries have their digest compared, missing ones
 * are run and recorded in one transaction. Problems surface as sql_error, and migrations committed
 * earlier in the same run stay applied.
 */
#include "migration_runner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "checksum.hpp"
#include "sqlite_handle.hpp"

namespace lumivox::shell::sql {

namespace {

const std::string table(migrations_table);

// Compiles only the first statement of the text. The handle takes the raw statement before the
// status is checked, so it is released on the throwing path too.
statement_ptr prepare(sqlite3* connection, const std::string& text) {
  sqlite3_stmt* raw = nullptr;
  const int status =
      sqlite3_prepare_v2(connection, text.c_str(), static_cast<int>(text.size()), &raw, nullptr);
  statement_ptr statement(raw);
  if (status != SQLITE_OK) throw_error(connection);
  return statement;
}

void create_table(sqlite3* connection) {
  run_script(connection, "CREATE TABLE IF NOT EXISTS " + table +
                             " (\n"
                             "    version BIGINT PRIMARY KEY,\n"
                             "    description TEXT NOT NULL,\n"
                             "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                             "    success BOOLEAN NOT NULL,\n"
                             "    checksum BLOB NOT NULL,\n"
                             "    execution_time BIGINT NOT NULL\n"
                             ");");
}

// Reports the lowest such version. apply() writes its row as TRUE and inside the migration's own
// transaction, so a migration that fails there leaves no row for this query to find.
void refuse_half_applied(sqlite3* connection) {
  const auto query = prepare(connection, "SELECT version FROM " + table +
                                             " WHERE success = false ORDER BY version LIMIT 1");
  if (step(connection, query.get()))
    throw sql_error("migration " + std::to_string(sqlite3_column_int64(query.get(), 0)) +
                    " is partially applied; the database needs repair before it can be opened");
}

// Recorded version -> checksum, in version order.
std::map<std::int64_t, std::string> recorded(sqlite3* connection) {
  const auto query =
      prepare(connection, "SELECT version, checksum FROM " + table + " ORDER BY version");
  std::map<std::int64_t, std::string> versions;
  while (step(connection, query.get())) {
    // A zero-length BLOB comes back as a null pointer, which becomes an empty digest. The pointer
    // is fetched before the length, the order SQLite advises.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(query.get(), 1));
    versions.emplace(sqlite3_column_int64(query.get(), 0),
                     std::string(bytes ? bytes : "",
                                 static_cast<std::size_t>(sqlite3_column_bytes(query.get(), 1))));
  }
  return versions;
}

void apply(sqlite3* connection, const migration& step_to_apply, const std::string& digest) {
  const auto started = std::chrono::steady_clock::now();
  // Takes the write lock up front, and outside the try: if this fails there is no transaction to
  // roll back yet.
  run_script(connection, "BEGIN IMMEDIATE");
  try {
    run_script(connection, step_to_apply.sql);
    // The -1 stands until the commit is done and the time is known; unwinding finalizes this
    // statement before the handler below rolls back.
    const auto record = prepare(connection, "INSERT INTO " + table +
                                                " (version, description, success, checksum, "
                                                "execution_time) VALUES (?, ?, TRUE, ?, -1)");
    sqlite3_bind_int64(record.get(), 1, step_to_apply.version);
    sqlite3_bind_text64(record.get(), 2, step_to_apply.description.data(),
                        step_to_apply.description.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    sqlite3_bind_blob64(record.get(), 3, digest.data(), digest.size(), SQLITE_TRANSIENT);
    step(connection, record.get());
    run_script(connection, "COMMIT");
  } catch (const sql_error& error) {
    // Nothing of a failing migration may remain, neither its statements nor its row.
    if (!sqlite3_get_autocommit(connection))
      sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    // The ROLLBACK result is ignored so that this first error is the one reported. Some errors
    // make SQLite roll back by itself, hence the autocommit test.
    throw sql_error("migration " + std::to_string(step_to_apply.version) + " (" +
                    step_to_apply.description + ") failed: " + error.what());
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);
  // Runs after the commit as a transaction of its own, so the time covers BEGIN to COMMIT. It is
  // stored in nanoseconds: 5 ms becomes 5000000.
  const auto timing =
      prepare(connection, "UPDATE " + table + " SET execution_time = ? WHERE version = ?");
  sqlite3_bind_int64(timing.get(), 1, static_cast<std::int64_t>(elapsed.count()));
  sqlite3_bind_int64(timing.get(), 2, step_to_apply.version);
  step(connection, timing.get());
}

}  // namespace

void apply_migrations(sqlite3* connection, std::vector<migration> list) {
  // The list is a private copy, so the caller may pass any order; the binary search below depends
  // on this sort.
  std::ranges::sort(list, {}, &migration::version);
  create_table(connection);
  refuse_half_applied(connection);
  const auto applied = recorded(connection);
  for (const auto& [version, digest] : applied) {
    // With versions 1, 2 and 3 recorded and only 1 and 2 listed, this throws at 3 before anything
    // is applied.
    if (!std::ranges::binary_search(list, version, {}, &migration::version))
      throw sql_error("migration " + std::to_string(version) +
                      " was applied to this database but is unknown to this program");
  }
  for (const auto& entry : list) {
    const auto digest = sha384(entry.sql);
    // A gap is filled late: with 1 and 3 recorded and 1, 2 and 3 listed, 2 runs now, after 3.
    if (const auto found = applied.find(entry.version); found != applied.end()) {
      if (found->second != digest)
        throw sql_error("migration " + std::to_string(entry.version) + " (" + entry.description +
                        ") was applied with a different text");
      continue;
    }
    apply(connection, entry, digest);
  }
}

}  // namespace lumivox::shell::sql
