// What the page's SQL text must not reach: raw memory through SQL functions, other files through
// ATTACH or VACUUM INTO, extension code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "migrations/migration_list.hpp"
#include "sql_bench.hpp"

namespace {

using lumivox::host::migration_list;
using lumivox::test::failure_text;
using lumivox::test::sql_bench;
using lumivox::test::statement;

struct refused_statement {
  std::string query;
  std::string text;
};

class sql_refusals : public ::testing::Test {
 protected:
  void SetUp() override { bench.load(); }
  std::string refusal(const std::string& query) {
    return failure_text(bench.call("plugin:sql|execute", statement(query)));
  }
  sql_bench bench{migration_list()};
};

TEST_F(sql_refusals, tokenizer_pointers_cannot_be_read_or_replaced) {
  const std::vector<refused_statement> cases = {
      {"SELECT fts3_tokenizer('simple', x'4141414141414141')",
       "not authorized to use function: fts3_tokenizer"},
      {"SELECT fts3_tokenizer('simple')", "not authorized to use function: fts3_tokenizer"},
      {"SELECT FTS3_Tokenizer('porter')", "not authorized to use function: FTS3_Tokenizer"},
      {"SELECT load_extension('libm.so.6')", "not authorized to use function: load_extension"},
  };
  for (const auto& test : cases) EXPECT_EQ(refusal(test.query), test.text) << test.query;
  // The built-in tokenizer is still the real one: a table using it works.
  bench.execute("CREATE VIRTUAL TABLE temp.t USING fts3(c, tokenize=simple)");
  bench.execute("INSERT INTO temp.t VALUES ('kept words')");
  EXPECT_EQ(bench.select("SELECT c FROM temp.t WHERE c MATCH 'words'"),
            nlohmann::json::parse(R"([{"c":"kept words"}])"));
}

TEST_F(sql_refusals, other_files_can_be_neither_attached_nor_written) {
  const auto other = bench.data_folder().parent_path() / "other.db";
  {
    sql_bench elsewhere(migration_list());
    elsewhere.load();
    std::filesystem::copy_file(elsewhere.data_folder() / "data.db", other);
  }
  const auto target = bench.data_folder().parent_path() / "copy.db";
  const std::vector<refused_statement> cases = {
      {"ATTACH '" + other.string() + "' AS c", "not authorized"},
      {"ATTACH ('" + other.string() + "' || '') AS c", "not authorized"},
      {"ATTACH ':memory:' AS c", "not authorized"},
      {"DETACH main", "not authorized"},
      {"VACUUM INTO '" + target.string() + "'", "authorization denied"},
      {"VACUUM main INTO '" + target.string() + "'", "authorization denied"},
  };
  for (const auto& test : cases) EXPECT_EQ(refusal(test.query), test.text) << test.query;
  EXPECT_FALSE(std::filesystem::exists(target));
  // The page's own database is untouched by the refusals.
  EXPECT_EQ(
      bench.select("SELECT name FROM pragma_database_list WHERE name NOT IN ('main', 'temp')"),
      nlohmann::json::array());
}

}  // namespace
