// Prepared statements kept between calls: reset and cleared after each use, bounded, prepared
// again after schema changes, finalized when the database closes.
#include "shell/services/sql/statement_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "migrations/migration_list.hpp"
#include "shell/services/sql/sqlite_handle.hpp"
#include "sql_fixture.hpp"

namespace {

using lumivox::host::migration_list;
using lumivox::test::failure_text;
using lumivox::test::sql_fixture;
using lumivox::test::statement;
namespace sql = lumivox::shell::sql;

sql::statement_ptr prepare(sqlite3* connection, const std::string& text) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection, text.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    sql::throw_error(connection);
  return sql::statement_ptr(raw);
}

TEST(statement_cache, keeps_the_most_recently_used_statements_up_to_its_capacity) {
  const auto connection = sql::open_connection(":memory:");
  sql::statement_cache cache(2);
  for (const std::string text : {"SELECT 1", "SELECT 2", "SELECT 3"})
    cache.give_back(text, prepare(connection.get(), text));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.take("SELECT 1"), nullptr);
  auto second = cache.take("SELECT 2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(cache.take("SELECT 2"), nullptr) << "handed out once at a time";
  cache.give_back("SELECT 2", std::move(second));
  cache.give_back("SELECT 4", prepare(connection.get(), "SELECT 4"));
  EXPECT_NE(cache.take("SELECT 2"), nullptr);
  EXPECT_EQ(cache.take("SELECT 3"), nullptr);

  const std::string long_text =
      "SELECT '" + std::string(sql::statement_cache::longest_text, 'x') + "'";
  cache.give_back(long_text, prepare(connection.get(), long_text));
  EXPECT_EQ(cache.take(long_text), nullptr);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

TEST(statement_cache, gives_statements_back_reset_with_their_bindings_cleared) {
  const auto connection = sql::open_connection(":memory:");
  sql::statement_cache cache;
  auto statement = prepare(connection.get(), "SELECT ? AS v UNION ALL SELECT 2");
  sqlite3_bind_int(statement.get(), 1, 7);
  ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);  // stopped after its first row
  cache.give_back("q", std::move(statement));
  auto again = cache.take("q");
  ASSERT_EQ(sqlite3_step(again.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_type(again.get(), 0), SQLITE_NULL);
}

TEST(statement_cache, repeated_statements_answer_as_fresh_ones) {
  sql_fixture fixture(migration_list());
  fixture.load();
  const std::string insert = "INSERT INTO t (a) VALUES (?)";
  fixture.execute("CREATE TABLE t (a INTEGER UNIQUE)");
  for (int value : {1, 2, 3}) EXPECT_EQ(fixture.execute(insert, {value})[0], 1);
  // A failed run leaves the kept statement usable.
  EXPECT_EQ(failure_text(fixture.call("plugin:sql|execute", statement(insert, {2}))),
            "UNIQUE constraint failed: t.a");
  EXPECT_EQ(fixture.execute(insert, {4})[0], 1);
  // Values of one call never reach the next.
  EXPECT_EQ(
      failure_text(fixture.call("plugin:sql|execute", statement(insert, nlohmann::json::array()))),
      "no value for parameter ?1: 0 values were given");
  const std::string select = "SELECT * FROM t WHERE a >= ? ORDER BY a";
  EXPECT_EQ(fixture.select(select, {3}), nlohmann::json::parse(R"([{"a":3},{"a":4}])"));

  // Schema changes: the kept statement sees the new column, a dropped table and its return.
  fixture.execute("ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'x'");
  EXPECT_EQ(fixture.select(select, {4}), nlohmann::json::parse(R"([{"a":4,"b":"x"}])"));
  fixture.execute("DROP TABLE t");
  EXPECT_EQ(failure_text(fixture.call("plugin:sql|select", statement(select, {1}))),
            "no such table: t");
  fixture.execute("CREATE TABLE t (a INTEGER, c INTEGER)");
  fixture.execute(insert, {9});
  EXPECT_EQ(fixture.select(select, {1}), nlohmann::json::parse(R"([{"a":9,"c":null}])"));

  // Texts of several statements still run every one of them.
  EXPECT_EQ(fixture.select("SELECT 1 AS x; SELECT 2 AS y"),
            nlohmann::json::parse(R"([{"x":1},{"y":2}])"));
}

// Descriptors of this process open on `file`.
std::size_t open_descriptors(const std::filesystem::path& file) {
  std::size_t count = 0;
  for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code failure;
    const auto target = std::filesystem::read_symlink(link.path(), failure);
    if (!failure && target == file) ++count;
  }
  return count;
}

TEST(statement_cache, closing_the_database_finalizes_its_statements_and_closes_the_file) {
  sql_fixture fixture(migration_list());
  fixture.load();
  const auto file = std::filesystem::canonical(fixture.data_folder() / "data.db");
  for (int round = 0; round < 2; ++round) fixture.select("SELECT count(*) AS n FROM characters");
  fixture.execute("UPDATE characters SET name = name");
  ASSERT_GT(open_descriptors(file), 0u);
  ASSERT_TRUE(fixture.call("plugin:sql|close", {{"db", "sqlite:data.db"}}).ok());
  EXPECT_EQ(open_descriptors(file), 0u);
  fixture.load();
  EXPECT_EQ(fixture.select("SELECT count(*) AS n FROM characters"),
            nlohmann::json::parse(R"([{"n":0}])"));
}

}  // namespace
