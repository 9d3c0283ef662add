#include "result_text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "sqlite_handle.hpp"

namespace lumivox::shell::sql {

namespace {

// Text columns may hold bytes that are not UTF-8; they must not make the answer fail.
std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view column_bytes(const unsigned char* data, sqlite3_stmt* statement, int index) {
  return {reinterpret_cast<const char*>(data),
          static_cast<std::size_t>(sqlite3_column_bytes(statement, index))};
}

}  // namespace

result_text::result_text(std::size_t limit) : limit_(limit) {}

void result_text::make_room(std::size_t more) const {
  if (text_.size() + more > limit_)
    throw sql_error("the query's result is larger than " + std::to_string(limit_ >> 20) +
                    " MiB and cannot be sent");
}

void result_text::start_statement(sqlite3_stmt* statement) {
  columns_.clear();
  const int count = sqlite3_column_count(statement);
  for (int index = 0; index < count; ++index) {
    const char* name = sqlite3_column_name(statement, index);
    if (!name) throw sql_error("out of memory reading column names");
    auto key = json_string(name) + ":";
    const auto same = std::ranges::find(columns_, key, &column::key);
    if (same != columns_.end())
      same->index = index;
    else
      columns_.push_back({std::move(key), index});
  }
}

void result_text::add_row(sqlite3_stmt* statement) {
  text_ += text_.size() == 1 ? "{" : ",{";
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i) text_ += ',';
    text_ += columns_[i].key;
    add_value(statement, columns_[i].index);
  }
  text_ += '}';
  make_room(0);
}

void result_text::add_value(sqlite3_stmt* statement, int index) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
      text_ += std::to_string(sqlite3_column_int64(statement, index));
      return;
    case SQLITE_FLOAT:
      text_ += nlohmann::json(sqlite3_column_double(statement, index)).dump();
      return;
    case SQLITE_TEXT: {
      const auto text = column_bytes(sqlite3_column_text(statement, index), statement, index);
      make_room(text.size() + 2);  // the quoted text is at least this long
      text_ += json_string(text);
      make_room(0);
      return;
    }
    case SQLITE_BLOB: {
      const auto bytes =
          column_bytes(static_cast<const unsigned char*>(sqlite3_column_blob(statement, index)),
                       statement, index);
      std::size_t size = bytes.empty() ? 2 : bytes.size() + 1;  // brackets and commas
      for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        size += value < 10 ? 1 : value < 100 ? 2 : 3;
      }
      make_room(size);
      text_ += '[';
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) text_ += ',';
        text_ += std::to_string(static_cast<unsigned char>(bytes[i]));
      }
      text_ += ']';
      return;
    }
    default:
      text_ += "null";
  }
}

std::string result_text::finish() && {
  text_ += ']';
  return std::move(text_);
}

}  // namespace lumivox::shell::sql
