#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

namespace lumivox::shell::sql {

// The largest select answer sent to the page: a size no real query of the program comes near.
inline constexpr std::size_t largest_answer = 512 * 1024 * 1024;

// The rows of a select as the JSON text the page receives: a list of objects in column order,
// BLOBs as lists of bytes. Written directly as text, since a tree of JSON values takes tens of
// times the size of a BLOB; throws sql_error once the text would pass `limit`.
class result_text {
 public:
  explicit result_text(std::size_t limit = largest_answer);

  // Prepares for the rows of `statement`: a repeated column name keeps its first place and its
  // last value, as in an object built key by key.
  void start_statement(sqlite3_stmt* statement);
  // Adds the statement's current row.
  void add_row(sqlite3_stmt* statement);
  std::string finish() &&;

 private:
  struct column {
    std::string key;  // the name as JSON text, with its colon
    int index = 0;
  };
  void add_value(sqlite3_stmt* statement, int index);
  void make_room(std::size_t more) const;

  std::size_t limit_;
  std::string text_ = "[";
  std::vector<column> columns_;
};

}  // namespace lumivox::shell::sql
