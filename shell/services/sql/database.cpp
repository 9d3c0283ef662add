#include "database.hpp"

#include "migration_runner.hpp"
#include "result_text.hpp"
#include "sql_values.hpp"

namespace lumivox::shell::sql {

namespace {

// Virtual machine steps between checks for closing: cheap, and a running statement stops within
// microseconds of the check coming true.
constexpr int steps_between_checks = 1000;

}  // namespace

database::database(std::string name, std::filesystem::path file, std::vector<migration> migrations)
    : name_(std::move(name)),
      file_(std::move(file)),
      migrations_(std::move(migrations)),
      worker_("sql " + name_) {}

database::~database() {
  closing_ = true;
  {
    std::lock_guard lock(connection_mutex_);
    if (connection_) sqlite3_interrupt(connection_.get());
  }
  // The progress check stops what starts after the interrupt; the worker then drains quickly.
}

int database::stop_when_closing(void* self) {
  return static_cast<const database*>(self)->closing_ ? 1 : 0;
}

void database::close() {
  statements_.clear();
  std::lock_guard lock(connection_mutex_);
  connection_.reset();
}

sqlite3* database::open_connection_or_throw() const {
  if (closing_) throw sql_error("database " + name_ + " is closing");
  if (!connection_) throw sql_error("database " + name_ + " not loaded");
  return connection_.get();
}

void database::load() {
  if (connection_) {
    // A page that was reloaded mid-transaction never sends its COMMIT or ROLLBACK.
    if (!sqlite3_get_autocommit(connection_.get())) run_script(connection_.get(), "ROLLBACK");
    return;
  }
  std::error_code failure;
  std::filesystem::create_directories(file_.parent_path(), failure);
  if (failure)
    throw sql_error("unable to create folder " + file_.parent_path().string() + ": " +
                    failure.message());
  if (closing_) throw sql_error("database " + name_ + " is closing");
  auto opened = open_connection(file_);
  sqlite3_progress_handler(opened.get(), steps_between_checks, stop_when_closing, this);
  apply_migrations(opened.get(), migrations_);
  std::lock_guard lock(connection_mutex_);
  connection_ = std::move(opened);
}

nlohmann::json database::execute(const std::string& query, const nlohmann::json& values) {
  sqlite3* connection = open_connection_or_throw();
  std::int64_t changed = 0;
  std::size_t consumed = 0;
  for_each_statement(
      connection, query,
      [&](sqlite3_stmt* statement) {
        bind_values(statement, values, consumed);
        const auto total_before = sqlite3_total_changes64(connection);
        while (step(connection, statement)) {
        }
        // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE; a statement that
        // changed nothing (BEGIN, PRAGMA, a DML matching no row) leaves the total alone.
        if (sqlite3_total_changes64(connection) != total_before)
          changed += sqlite3_changes64(connection);
      },
      &statements_);
  return nlohmann::json::array({changed, sqlite3_last_insert_rowid(connection)});
}

answer database::select(const std::string& query, const nlohmann::json& values) {
  sqlite3* connection = open_connection_or_throw();
  result_text rows;
  std::size_t consumed = 0;
  for_each_statement(
      connection, query,
      [&](sqlite3_stmt* statement) {
        bind_values(statement, values, consumed);
        // Columns are read after the first step: a kept statement is prepared again there when
        // the schema changed, and `*` may then name other columns.
        bool row = step(connection, statement);
        rows.start_statement(statement);
        for (; row; row = step(connection, statement)) rows.add_row(statement);
      },
      &statements_);
  return std::move(rows).finish();
}

}  // namespace lumivox::shell::sql
