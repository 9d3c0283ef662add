// What the page's SQL text must not reach: raw memory through SQL functions, other files through
// ATTACH or VACUUM INTO, extension code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "migrations/migration_list.hpp"
#include "sql_fixture.hpp"

namespace {

using lumivox::host::migration_list;
using lumivox::test::failure_text;
using lumivox::test::sql_fixture;
using lumivox::test::statement;

struct refused_statement {
  std::string query;
  std::string text;
};

class sql_refusals : public ::testing::Test {
 protected:
  void SetUp() override { fixture.load(); }
  std::string refusal(const std::string& query) {
    return failure_text(fixture.call("plugin:sql|execute", statement(query)));
  }
  sql_fixture fixture{migration_list()};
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
  fixture.execute("CREATE VIRTUAL TABLE temp.t USING fts3(c, tokenize=simple)");
  fixture.execute("INSERT INTO temp.t VALUES ('kept words')");
  EXPECT_EQ(fixture.select("SELECT c FROM temp.t WHERE c MATCH 'words'"),
            nlohmann::json::parse(R"([{"c":"kept words"}])"));
}

TEST_F(sql_refusals, other_files_can_be_neither_attached_nor_written) {
  const auto other = fixture.data_folder().parent_path() / "other.db";
  {
    sql_fixture elsewhere(migration_list());
    elsewhere.load();
    std::filesystem::copy_file(elsewhere.data_folder() / "data.db", other);
  }
  const auto target = fixture.data_folder().parent_path() / "copy.db";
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
      fixture.select("SELECT name FROM pragma_database_list WHERE name NOT IN ('main', 'temp')"),
      nlohmann::json::array());
}

}  // namespace

namespace {

using lumivox::host::migration_list;
using lumivox::test::failure_text;
using lumivox::test::sql_fixture;
using lumivox::test::statement;

class sql_file_safety : public ::testing::Test {
 protected:
  void SetUp() override { fixture.load(); }
  std::string refusal(const std::string& query) {
    return failure_text(fixture.call("plugin:sql|execute", statement(query)));
  }
  sql_fixture fixture{migration_list()};
};

TEST_F(sql_file_safety, settings_that_could_corrupt_the_file_are_refused) {
  const std::vector<std::string> refused = {
      "PRAGMA writable_schema=ON", "PRAGMA writable_schema=1", "PRAGMA main.writable_schema='on'",
      "PRAGMA journal_mode=OFF",   "PRAGMA journal_mode=off",  "PRAGMA main.journal_mode=MEMORY",
      "PRAGMA journal_mode=WAL",   "PRAGMA synchronous=OFF",   "PRAGMA synchronous=0",
      "PRAGMA synchronous=false",
  };
  for (const auto& query : refused) EXPECT_EQ(refusal(query), "not authorized") << query;
  EXPECT_EQ(fixture.select("PRAGMA journal_mode"),
            nlohmann::json::parse(R"([{"journal_mode":"delete"}])"));
  EXPECT_EQ(fixture.select("PRAGMA synchronous"), nlohmann::json::parse(R"([{"synchronous":2}])"));
}

TEST_F(sql_file_safety, the_schema_cannot_be_edited_and_the_next_start_opens_it) {
  fixture.call("plugin:sql|execute", statement("PRAGMA writable_schema=ON"));
  const auto edited = fixture.call(
      "plugin:sql|execute",
      statement("UPDATE sqlite_master SET sql = 'CREATE TABLE characters(' WHERE name = "
                "'characters'"));
  EXPECT_FALSE(failure_text(edited).empty());
  fixture.restart(migration_list());
  fixture.load();
  EXPECT_EQ(fixture.select("SELECT count(*) AS n FROM characters"),
            nlohmann::json::parse(R"([{"n":0}])"));
}

TEST_F(sql_file_safety, the_pages_own_settings_still_work) {
  for (const auto* query :
       {"PRAGMA journal_mode=DELETE;", "PRAGMA journal_mode=delete", "PRAGMA synchronous=FULL",
        "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON", "PRAGMA writable_schema"})
    fixture.execute(query);
  EXPECT_EQ(fixture.select("PRAGMA foreign_keys"),
            nlohmann::json::parse(R"([{"foreign_keys":1}])"));
}

}  // namespace
