// Any parameter list against any placeholders. Binding ends in the values bound or in the SQL
// service's own error; a statement of placeholders alone gives back each value as the page's
// rules say: "?" and names take the next values in order, "?NNN", "$NNN", ":NNN" and "@NNN"
// value NNN, lists and objects as their JSON text.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/services/sql/sql_values.hpp"
#include "shell/services/sql/sqlite_handle.hpp"

namespace {

using namespace lumivox::shell::sql;

// One in-memory database, opened at the first call, serves the later inputs of the process too.
sqlite3* connection() {
  static const connection_ptr memory = [] {
    sqlite3* handle = nullptr;
    if (sqlite3_open(":memory:", &handle) != SQLITE_OK) std::abort();
    return connection_ptr(handle);
  }();
  return memory.get();
}

// Gives null both for text that does not compile and for text that holds no statement, such as a
// lone comment, so callers test the pointer and not SQLite's result code. The length is passed
// because a view need not end in NUL.
statement_ptr prepare(std::string_view text) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(connection(), text.data(), static_cast<int>(text.size()), &statement, nullptr);
  return statement_ptr(statement);
}

// The placeholder a byte of the input stands for.
std::string placeholder(unsigned char byte) {
  // The high bits pick the form and the remainder picks the number, 1 to 12. Byte 0x25 is 37: 37 /
  // 16 is 2 and 37 % 12 + 1 is 2, which gives "?2".
  const auto number = std::to_string(byte % 12 + 1);
  switch (byte / 16 % 8) {
    case 0:
    case 1:
      return "?";
    case 2:
      return "?" + number;
    case 3:
      return "$" + number;
    case 4:
      return ":" + number;
    case 5:
      return "@" + number;
    case 6:
      // With just three names a layout often repeats one, and a repeated name shares a single
      // parameter.
      return ":n" + std::to_string(byte % 3);
    default:
      return "$n" + std::to_string(byte % 3);
  }
}

std::optional<std::size_t> numbered(std::string_view name) {
  // The prefix is skipped unread: "$12" gives 12, while ":n1" and a bare "?" give nothing.
  if (name.size() < 2 || name.substr(1).find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::stoul(std::string(name.substr(1)));
}

bool holds(sqlite3_stmt* statement, int column, const nlohmann::json& value) {
  // Read before the text, since sqlite3_column_text may convert the value and leave its type
  // undefined.
  const auto type = sqlite3_column_type(statement, column);
  const auto text = [&] {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
  };
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return type == SQLITE_NULL;
    case nlohmann::json::value_t::boolean:
      return type == SQLITE_INTEGER &&
             sqlite3_column_int64(statement, column) == (value.get<bool>() ? 1 : 0);
    case nlohmann::json::value_t::number_integer:
      return type == SQLITE_INTEGER &&
             sqlite3_column_int64(statement, column) == value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // SQLite integers are signed, so 9223372036854775808, one past the largest, is expected back
      // as a double.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return type == SQLITE_FLOAT &&
               sqlite3_column_double(statement, column) == static_cast<double>(number);
      return type == SQLITE_INTEGER &&
             static_cast<std::uint64_t>(sqlite3_column_int64(statement, column)) == number;
    }
    case nlohmann::json::value_t::number_float:
      return type == SQLITE_FLOAT &&
             sqlite3_column_double(statement, column) == value.get<double>();
    case nlohmann::json::value_t::string:
      return type == SQLITE_TEXT && text() == value.get<std::string>();
    default:
      return type == SQLITE_TEXT && text() == value.dump();
  }
}

// Placeholders alone, checked value by value against the rules.
void check_placeholders(std::string_view layout, const nlohmann::json& values,
                        std::size_t consumed) {
  std::vector<std::string> tokens;
  std::string text = "SELECT ";
  // Bytes 0x01 0x25 0x65 make "SELECT ?, ?2, :n2".
  for (const char byte : layout.substr(0, 24)) {
    tokens.push_back(placeholder(static_cast<unsigned char>(byte)));
    text += (tokens.size() > 1 ? ", " : "") + tokens.back();
  }
  if (tokens.empty()) return;
  const auto statement = prepare(text);
  if (!statement) std::abort();

  // Each column's parameter index, as SQLite numbers them: "?" the highest so far plus one.
  std::vector<int> indexes;
  // In "SELECT ?5, ?, $3" the indexes are 5, 6 and 7, because to SQLite the digits of $3 are only
  // a name. A second $3 would find 7 again.
  int highest = 0;
  for (const auto& token : tokens) {
    const int index = token == "?" ? highest + 1
                      : token.starts_with("?")
                          ? std::stoi(token.substr(1))
                          : sqlite3_bind_parameter_index(statement.get(), token.c_str());
    indexes.push_back(index);
    highest = std::max(highest, index);
  }
  // Zero-based place in the list. With 2 values consumed, $3 reads place 2 whatever its index,
  // while :n1 at index 3 reads place 2 + 3 - 1 = 4. The name is looked up by index because "?" and
  // "?1" can share a parameter.
  const auto position = [&](int index) {
    const char* name = sqlite3_bind_parameter_name(statement.get(), index);
    const auto number = name ? numbered(name) : std::nullopt;
    return number ? *number - 1 : consumed + static_cast<std::size_t>(index) - 1;
  };
  bool missing = false;
  // Gaps do not count as missing: "SELECT ?5" leaves indexes 1 to 4 unused, and five values are
  // enough for it even when some are already consumed.
  for (const int index : indexes) missing = missing || position(index) >= values.size();

  // A copy, since binding moves it on while position still needs the starting count.
  std::size_t after = consumed;
  try {
    bind_values(statement.get(), values, after);
  } catch (const sql_error&) {
    if (!missing) std::abort();
    return;
  }
  if (missing) std::abort();
  // The count is the highest index, gaps included, so "SELECT ?5" moves the position on by 5.
  if (after != consumed + static_cast<std::size_t>(sqlite3_bind_parameter_count(statement.get())))
    std::abort();
  if (sqlite3_step(statement.get()) != SQLITE_ROW) std::abort();
  for (std::size_t column = 0; column < indexes.size(); ++column)
    if (!holds(statement.get(), static_cast<int>(column), values[position(indexes[column])]))
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The top bit picks the mode and the low two bits the values already consumed: 0x82 means any
  // statement, starting after 2 values.
  const auto control = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  const auto end = input.find('\0');
  if (end == std::string_view::npos) return 0;
  const auto sql = input.substr(0, end);
  // With exceptions off, broken JSON comes back as a discarded value, which the array test below
  // turns away.
  const auto values = nlohmann::json::parse(input.substr(end + 1), nullptr, false);
  if (!values.is_array()) return 0;
  const std::size_t consumed = control % 4;

  if (control & 0x80) {
    // Any statement: bound, or refused with the service's own error.
    const auto statement = prepare(sql);
    if (!statement) return 0;
    std::size_t after = consumed;
    // The statement is bound but not stepped. An exception of another type escapes and ends the
    // run.
    try {
      bind_values(statement.get(), values, after);
    } catch (const sql_error&) {
    }
    return 0;
  }
  // Here the text is not SQL: each of its bytes chooses a placeholder.
  check_placeholders(sql, values, consumed);
  return 0;
}
