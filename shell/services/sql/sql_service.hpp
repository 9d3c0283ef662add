#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app_paths.hpp"
#include "shell/core/dispatcher.hpp"

namespace lumivox::shell {

enum class migration_kind { up };

// One schema step. `sql` is kept byte for byte: databases record its SHA-384 digest.
struct migration {
  std::int64_t version = 0;
  std::string description;
  std::string sql;
  migration_kind kind = migration_kind::up;
};

// The only connection string a page may load; it names "data.db" in the roaming data folder.
inline constexpr std::string_view data_db_connection = "sqlite:data.db";

// When "sqlite:data.db" is opened and migrated: at the page's first load, or at once on the
// service's worker (the program, while its web view starts), the page's load then finding it open.
// A failure to open at once is met again, and reported, by the page's load.
enum class sql_open { on_first_load, at_once };

// Registers plugin:sql|load, execute, select and close. `migrations` are applied to
// "sqlite:data.db" when it is opened. The service lives as long as its handlers.
void register_sql_service(dispatcher& bridge, const app_paths& paths,
                          std::vector<migration> migrations,
                          sql_open open = sql_open::on_first_load);

}  // namespace lumivox::shell
