#include "database.hpp"

#include "migration_runner.hpp"
#include "sql_values.hpp"

namespace lumivox::shell::sql {

database::database(std::string name, std::filesystem::path file, std::vector<migration> migrations)
    : name_(std::move(name)),
      file_(std::move(file)),
      migrations_(std::move(migrations)),
      worker_("sql " + name_) {}

sqlite3* database::open_connection_or_throw() const {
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
  auto opened = open_connection(file_);
  apply_migrations(opened.get(), migrations_);
  connection_ = std::move(opened);
}

nlohmann::json database::execute(const std::string& query, const nlohmann::json& values) {
  sqlite3* connection = open_connection_or_throw();
  std::int64_t changed = 0;
  std::size_t consumed = 0;
  for_each_statement(connection, query, [&](sqlite3_stmt* statement) {
    bind_values(statement, values, consumed);
    const auto total_before = sqlite3_total_changes64(connection);
    while (step(connection, statement)) {
    }
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE; a statement that
    // changed nothing (BEGIN, PRAGMA, a DML matching no row) leaves the total alone.
    if (sqlite3_total_changes64(connection) != total_before)
      changed += sqlite3_changes64(connection);
  });
  return nlohmann::json::array({changed, sqlite3_last_insert_rowid(connection)});
}

std::string database::select(const std::string& query, const nlohmann::json& values) {
  sqlite3* connection = open_connection_or_throw();
  auto rows = nlohmann::ordered_json::array();
  std::size_t consumed = 0;
  for_each_statement(connection, query, [&](sqlite3_stmt* statement) {
    bind_values(statement, values, consumed);
    const int columns = sqlite3_column_count(statement);
    while (step(connection, statement)) {
      auto row = nlohmann::ordered_json::object();
      for (int column = 0; column < columns; ++column) {
        const char* name = sqlite3_column_name(statement, column);
        if (!name) throw sql_error("out of memory reading column names");
        row[name] = column_value(statement, column);
      }
      rows.push_back(std::move(row));
    }
  });
  // Text columns may hold bytes that are not UTF-8; they must not make the answer fail.
  return rows.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace lumivox::shell::sql
