#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

#include "shell/core/invoke.hpp"

namespace lumivox::shell::sql {

// Texts at least this long travel as raw parts of the answer: escaping them into JSON and parsing
// them back costs more than the part's own place in the answer.
inline constexpr std::size_t part_threshold = 4 * 1024;

// The largest JSON text of a select answer, which the page parses as one string: a size no real
// query of the program comes near.
inline constexpr std::size_t largest_json = 512 * 1024 * 1024;
// The largest whole answer, parts included: the page takes it in as one buffer of bytes, and
// lengths of buffers and strings past 2^31 - 1 are not safe in every engine.
inline constexpr std::size_t largest_answer = std::size_t{2047} * 1024 * 1024;

struct answer_limits {
  std::size_t json = largest_json;
  std::size_t whole = largest_answer;
};

// The rows of a select as the answer the page receives: a list of objects in column order, BLOBs
// as lists of bytes, long texts as raw parts. Written directly as text, since a tree of JSON
// values takes tens of times the size of a BLOB; throws sql_error once the answer would pass a
// limit.
class result_text {
 public:
  explicit result_text(answer_limits limits = {});

  // Prepares for the rows of `statement`: a repeated column name keeps its first place and its
  // last value, as in an object built key by key.
  void start_statement(sqlite3_stmt* statement);
  // Adds the statement's current row.
  void add_row(sqlite3_stmt* statement);
  // JSON when no text was long enough to be a part.
  answer finish() &&;

 private:
  struct column {
    std::string name;  // the name as JSON text
    std::string key;   // the same with its colon
    int index = 0;
  };
  void add_value(sqlite3_stmt* statement, const column& place);
  void make_room(std::size_t more_json, std::size_t more_parts = 0) const;

  answer_limits limits_;
  std::string text_ = "[";
  std::string places_ = "[";
  std::string parts_;
  std::size_t rows_ = 0;
  std::vector<column> columns_;
};

}  // namespace lumivox::shell::sql
