/*
 * Keeps idle prepared statements in a list ordered by use, with a map from text to list position
 * for lookup. take moves a statement out and forgets its entry, and give_back puts it in front,
 * dropping the last entry when over capacity.
 */
#include "statement_cache.hpp"

namespace lumivox::shell::sql {

statement_ptr statement_cache::take(std::string_view text) {
  const auto found = by_text_.find(text);
  if (found == by_text_.end()) return nullptr;
  auto statement = std::move(found->second->statement);
  entries_.erase(found->second);
  by_text_.erase(found);
  return statement;
}

void statement_cache::give_back(std::string_view text, statement_ptr statement) {
  // A statement turned away here is finalized when the parameter is destroyed.
  if (!statement || capacity_ == 0 || text.size() > longest_text) return;
  sqlite3_reset(statement.get());
  sqlite3_clear_bindings(statement.get());
  // Handed out once at a time: a text given back twice keeps the newer statement.
  if (const auto found = by_text_.find(text); found != by_text_.end()) {
    entries_.erase(found->second);
    by_text_.erase(found);
  }
  entries_.push_front({std::string(text), std::move(statement)});
  // The key views the entry's own string, not the caller's text, which may be gone later. List
  // nodes do not move, so view and iterator stay valid.
  by_text_.emplace(entries_.front().text, entries_.begin());
  if (entries_.size() > capacity_) {
    by_text_.erase(entries_.back().text);
    entries_.pop_back();
  }
}

void statement_cache::clear() {
  by_text_.clear();
  entries_.clear();
}

}  // namespace lumivox::shell::sql
