/*
 * Writes query rows straight into JSON text while keeping long texts aside as raw bytes. The
 * caller calls start_statement() once per statement, after its first step, then add_row() for each
 * row, and finish() once at the end. Rows of several statements join one list, and the row count
 * runs on across them. The size limits are checked as the text grows, so an oversized result stops
 * with sql_error instead of being built whole.
 */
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

// The caller fetches the data pointer first, so the length read here belongs to that same form of
// the value. The view holds only until the statement is stepped again.
std::string_view column_bytes(const unsigned char* data, sqlite3_stmt* statement, int index) {
  return {reinterpret_cast<const char*>(data),
          static_cast<std::size_t>(sqlite3_column_bytes(statement, index))};
}

}  // namespace

result_text::result_text(answer_limits limits) : limits_(limits) {}

void result_text::make_room(std::size_t more_json, std::size_t more_parts) const {
  const auto refuse = [](std::size_t limit) {
    return sql_error("the query's result is larger than " + std::to_string(limit >> 20) +
                     " MiB and cannot be sent");
  };
  // Reaching a limit exactly is allowed. Called with 0, this checks what has already been written.
  if (text_.size() + more_json > limits_.json) throw refuse(limits_.json);
  if (text_.size() + more_json + places_.size() + parts_.size() + more_parts > limits_.whole)
    throw refuse(limits_.whole);
}

void result_text::start_statement(sqlite3_stmt* statement) {
  columns_.clear();
  const int count = sqlite3_column_count(statement);
  for (int index = 0; index < count; ++index) {
    const char* name = sqlite3_column_name(statement, index);
    if (!name) throw sql_error("out of memory reading column names");
    auto quoted = json_string(name);
    // For columns a, b, a the list becomes a with index 2 and b with index 1, so values 1, 2, 3
    // give {"a":3,"b":2}.
    const auto same = std::ranges::find(columns_, quoted, &column::name);
    if (same != columns_.end())
      same->index = index;
    else
      columns_.push_back({quoted, quoted + ":", index});
  }
}

void result_text::add_row(sqlite3_stmt* statement) {
  text_ += rows_ == 0 ? "{" : ",{";
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i) text_ += ',';
    text_ += columns_[i].key;
    add_value(statement, columns_[i]);
  }
  text_ += '}';
  // Raised only after the values, so add_value() sees the zero-based number of its row. The check
  // that follows covers keys, numbers and punctuation, which are not checked one by one.
  ++rows_;
  make_room(0);
}

void result_text::add_value(sqlite3_stmt* statement, const column& place) {
  const int index = place.index;
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
      text_ += std::to_string(sqlite3_column_int64(statement, index));
      return;
    case SQLITE_FLOAT:
      // JSON has no infinity, so the library writes an infinite value as null.
      text_ += nlohmann::json(sqlite3_column_double(statement, index)).dump();
      return;
    case SQLITE_TEXT: {
      const auto text = column_bytes(sqlite3_column_text(statement, index), statement, index);
      // A 5000-byte text in column "body" of row 2 adds [[2,"body"],5000] to places_ and null to
      // the row. Parts have no separators, so their order and byte lengths alone tell them apart.
      if (text.size() >= part_threshold) {
        // Its place, [row,"column"], and its length; the page decodes the bytes as they are.
        const auto entry = (places_.size() == 1 ? "[[" : ",[[") + std::to_string(rows_) + "," +
                           place.name + "]," + std::to_string(text.size()) + "]";
        make_room(4, entry.size() + text.size());
        places_ += entry;
        parts_ += text;
        text_ += "null";
        return;
      }
      make_room(text.size() + 2);  // the quoted text is at least this long
      text_ += json_string(text);
      // Escaping can lengthen the text, so the size is checked again.
      make_room(0);
      return;
    }
    case SQLITE_BLOB: {
      const auto bytes =
          column_bytes(static_cast<const unsigned char*>(sqlite3_column_blob(statement, index)),
                       statement, index);
      // Counts the exact length before writing: bytes 7, 42, 255 give 3 + 1 for punctuation plus 1
      // + 2 + 3 digits, the 10 characters of [7,42,255].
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

answer result_text::finish() && {
  text_ += ']';
  // places_ starts as a lone "[", so a size of 1 means no part was stored.
  if (places_.size() == 1) return answer::json_text(std::move(text_));
  places_ += ']';
  // JSON escapes newlines inside strings, so these two mark where the rows and the list of places
  // end.
  text_.append(1, '\n').append(places_).append(1, '\n');
  return answer::parts(std::move(text_), std::move(parts_));
}

}  // namespace lumivox::shell::sql
