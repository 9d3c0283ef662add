#include "sql_values.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_handle.hpp"

namespace lumivox::shell::sql {

namespace {

// The NNN of "?NNN", "$NNN", ":NNN" or "@NNN"; nothing for "?" and real names.
std::optional<std::size_t> numbered_position(const char* name) {
  if (!name) return std::nullopt;
  const std::string_view text(name);
  if (text.size() < 2) return std::nullopt;
  std::size_t number = 0;
  for (const char digit : text.substr(1)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(digit - '0');
    if (number > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  }
  if (number == 0) return std::nullopt;
  return number;
}

int bind_one(sqlite3_stmt* statement, int index, const nlohmann::json& value) {
  using type = nlohmann::json::value_t;
  switch (value.type()) {
    case type::null:
      return sqlite3_bind_null(statement, index);
    case type::boolean:
      return sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
    case type::number_integer:
      return sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
    case type::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // Beyond SQLite's integer range only a real can hold it.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return sqlite3_bind_double(statement, index, static_cast<double>(number));
      return sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
    }
    case type::number_float:
      return sqlite3_bind_double(statement, index, value.get<double>());
    case type::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
    default: {
      // Lists and objects are stored as their JSON text, the form every JSON column holds.
      const auto text = value.dump();
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
  }
}

// Which parameters the statement's program reads, by index. SQLite names neither a plain "?" nor
// a gap that "?NNN" numbering leaves, so only its program tells a placeholder from a gap.
std::vector<bool> read_parameters(sqlite3_stmt* statement) {
  std::vector<bool> read(static_cast<std::size_t>(sqlite3_bind_parameter_count(statement)) + 1,
                         sqlite3_stmt_isexplain(statement) != 0);
  if (read.front()) return read;
  sqlite3* connection = sqlite3_db_handle(statement);
  const std::string text = std::string("EXPLAIN ") + sqlite3_sql(statement);
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(connection, text.c_str(), -1, &prepared, nullptr) != SQLITE_OK)
    throw_error(connection);
  const statement_ptr program(prepared);
  while (step(connection, program.get())) {
    const auto* opcode = reinterpret_cast<const char*>(sqlite3_column_text(program.get(), 1));
    const auto index = sqlite3_column_int64(program.get(), 2);
    if (opcode && std::string_view(opcode) == "Variable" && index > 0 &&
        static_cast<std::uint64_t>(index) < read.size())
      read[static_cast<std::size_t>(index)] = true;
  }
  return read;
}

}  // namespace

void bind_values(sqlite3_stmt* statement, const nlohmann::json& values, std::size_t& consumed) {
  const int count = sqlite3_bind_parameter_count(statement);
  std::optional<std::vector<bool>> read;  // asked for only when a value is missing
  for (int index = 1; index <= count; ++index) {
    const char* name = sqlite3_bind_parameter_name(statement, index);
    const auto numbered = numbered_position(name);
    const std::size_t position = numbered ? *numbered - 1 : consumed + index - 1;
    if (position >= values.size()) {
      // A gap left by "?NNN" numbering is no placeholder and needs no value.
      if (!name && index < count) {
        if (!read) read = read_parameters(statement);
        if (!(*read)[static_cast<std::size_t>(index)]) continue;
      }
      throw sql_error("no value for parameter " +
                      (name ? std::string(name) : "?" + std::to_string(index)) + ": " +
                      std::to_string(values.size()) + " values were given");
    }
    if (bind_one(statement, index, values[position]) != SQLITE_OK)
      throw_error(sqlite3_db_handle(statement));
  }
  consumed += static_cast<std::size_t>(count);
}

}  // namespace lumivox::shell::sql
