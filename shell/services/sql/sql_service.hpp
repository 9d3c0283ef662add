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

// Registers plugin:sql|load, execute, select and close. `migrations` are applied to
// "sqlite:data.db" when it is first loaded. The service lives as long as its handlers.
void register_sql_service(dispatcher& bridge, const app_paths& paths,
                          std::vector<migration> migrations);

}  // namespace lumivox::shell
