// data.db opened at once, while the web view starts: migrated before the page asks, and a failure
// left for the page's load to meet and report.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "migrations/migration_list.hpp"
#include "sql_fixture.hpp"

namespace {

using lumivox::host::migration_list;
using lumivox::shell::sql_open;
using lumivox::test::failure_text;
using lumivox::test::sql_fixture;

// Migrations recorded in the file, read by a connection of its own; -1 while it cannot be read.
int recorded_migrations(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  int count = -1;
  if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        raw, "SELECT count(*) FROM _lumivox_migrations",
        [](void* out, int, char** values, char**) {
          *static_cast<int*>(out) = std::atoi(values[0]);
          return 0;
        },
        &count, nullptr);
  }
  sqlite3_close(raw);
  return count;
}

TEST(sql_open, at_once_migrates_data_db_before_the_first_load) {
  sql_fixture fixture(migration_list(), sql_open::at_once);
  const auto file = fixture.data_folder() / "data.db";
  const auto expected = static_cast<int>(migration_list().size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (recorded_migrations(file) != expected && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(recorded_migrations(file), expected);
  fixture.load();
  EXPECT_EQ(fixture.select("SELECT count(*) AS n FROM _lumivox_migrations"),
            nlohmann::json::array({{{"n", expected}}}));
}

TEST(sql_open, on_first_load_leaves_the_folder_alone_until_then) {
  sql_fixture fixture(migration_list());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(fixture.data_folder()));
}

TEST(sql_open, a_failure_at_once_is_reported_by_the_pages_load) {
  sql_fixture fixture(migration_list());
  // A file where the data folder should be: nothing can be created below it.
  std::filesystem::create_directories(fixture.data_folder().parent_path());
  std::ofstream(fixture.data_folder()) << "in the way";
  fixture.restart(migration_list(), sql_open::at_once);
  const auto text = failure_text(fixture.call("plugin:sql|load", {{"db", "sqlite:data.db"}}));
  EXPECT_TRUE(text.starts_with("unable to create folder ")) << text;
}

}  // namespace
