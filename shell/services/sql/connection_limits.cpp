#include "connection_limits.hpp"

#include <strings.h>

#include <initializer_list>

#include "sqlite_handle.hpp"

namespace lumivox::shell::sql {

namespace {

// fts3_tokenizer takes and returns raw pointers; load_extension runs code from any file.
bool is_refused_function(const char* name) {
  return name &&
         (strcasecmp(name, "fts3_tokenizer") == 0 || strcasecmp(name, "load_extension") == 0);
}

bool is_one_of(const char* value, std::initializer_list<const char*> allowed) {
  for (const char* name : allowed)
    if (strcasecmp(value, name) == 0) return true;
  return false;
}

// Settings that let the page corrupt data.db for good or lose it on a crash: an editable schema,
// another journal mode than the file's own (no journal, a memory one, WAL) and unsynced writes.
// Reading them stays allowed.
bool is_refused_pragma(const char* name, const char* value) {
  if (!name || !value) return false;
  if (strcasecmp(name, "writable_schema") == 0) return true;
  if (strcasecmp(name, "journal_mode") == 0) return !is_one_of(value, {"delete"});
  if (strcasecmp(name, "synchronous") == 0)
    return !is_one_of(value, {"normal", "full", "extra", "1", "2", "3"});
  return false;
}

int authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_PRAGMA:
      return is_refused_pragma(first, second) ? SQLITE_DENY : SQLITE_OK;
    // VACUUM INTO reaches its target through an ATTACH, so it is refused here as well.
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return is_refused_function(second) ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

void restrict_connection(sqlite3* connection) {
  // The configuration switch does not remove fts3_tokenizer from every build: the authorizer
  // refuses it whatever the build.
  if (sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr) !=
          SQLITE_OK ||
      sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
      sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr) !=
          SQLITE_OK ||
      sqlite3_set_authorizer(connection, authorize, nullptr) != SQLITE_OK)
    throw_error(connection);
  sqlite3_limit(connection, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, longest_value);
}

}  // namespace lumivox::shell::sql
