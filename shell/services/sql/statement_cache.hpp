#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sqlite_handle.hpp"

namespace lumivox::shell::sql {

// Prepared statements of one connection by their text, the least recently used dropped first:
// the page sends the same few statements over and over, and preparing one costs more than
// running it. A statement is handed out at most once at a time, and comes back reset with its
// bindings cleared. SQLite prepares a statement again by itself when the schema changed. Cleared
// before its connection closes.
class statement_cache {
 public:
  // Texts longer than this are prepared afresh each time rather than kept.
  static constexpr std::size_t longest_text = 16 * 1024;

  explicit statement_cache(std::size_t capacity = 64) : capacity_(capacity) {}
  statement_cache(const statement_cache&) = delete;
  statement_cache& operator=(const statement_cache&) = delete;

  // The statement kept for `text`, taken out of the cache; null when there is none.
  statement_ptr take(std::string_view text);
  // Keeps `statement` for `text`, reset with its bindings cleared.
  void give_back(std::string_view text, statement_ptr statement);
  void clear();
  std::size_t size() const { return entries_.size(); }

 private:
  struct entry {
    std::string text;
    statement_ptr statement;
  };
  std::size_t capacity_;
  std::list<entry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<entry>::iterator> by_text_;
};

}  // namespace lumivox::shell::sql
