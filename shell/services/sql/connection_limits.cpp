#include "connection_limits.hpp"

#include <strings.h>

#include "sqlite_handle.hpp"

namespace lumivox::shell::sql {

namespace {

// fts3_tokenizer takes and returns raw pointers; load_extension runs code from any file.
bool is_refused_function(const char* name) {
  return name &&
         (strcasecmp(name, "fts3_tokenizer") == 0 || strcasecmp(name, "load_extension") == 0);
}

int authorize(void*, int action, const char*, const char* detail, const char*, const char*) {
  switch (action) {
    // VACUUM INTO reaches its target through an ATTACH, so it is refused here as well.
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return is_refused_function(detail) ? SQLITE_DENY : SQLITE_OK;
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
      sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr) !=
          SQLITE_OK ||
      sqlite3_set_authorizer(connection, authorize, nullptr) != SQLITE_OK)
    throw_error(connection);
  sqlite3_limit(connection, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, longest_value);
}

}  // namespace lumivox::shell::sql
