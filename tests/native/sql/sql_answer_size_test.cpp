// Values and answers too large to hold: refused with a text instead of exhausting memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migrations/migration_list.hpp"
#include "shell/services/sql/result_text.hpp"
#include "shell/services/sql/sqlite_handle.hpp"
#include "sql_bench.hpp"

namespace {

using lumivox::host::migration_list;
using lumivox::test::failure_text;
using lumivox::test::sql_bench;
using lumivox::test::statement;
namespace sql = lumivox::shell::sql;

TEST(sql_answer_size, values_beyond_what_the_program_stores_are_refused) {
  sql_bench bench(migration_list());
  bench.load();
  for (const std::string query :
       {"SELECT zeroblob(1e9) AS b", "SELECT length(zeroblob(300 * 1024 * 1024)) AS n",
        "SELECT hex(zeroblob(200 * 1024 * 1024)) AS t"})
    EXPECT_EQ(failure_text(bench.call("plugin:sql|select", statement(query))),
              "string or blob too big")
        << query;
  EXPECT_EQ(bench.select("SELECT length(zeroblob(1024 * 1024)) AS n"),
            nlohmann::json::parse(R"([{"n":1048576}])"));
}

// The answer's text, built against a small limit on a real connection.
std::string answer_of(sqlite3* connection, const std::string& query, std::size_t limit) {
  sql::result_text rows(limit);
  sql::for_each_statement(connection, query, [&](sqlite3_stmt* statement) {
    rows.start_statement(statement);
    while (sql::step(connection, statement)) rows.add_row(statement);
  });
  return std::move(rows).finish();
}

TEST(sql_answer_size, an_answer_past_the_limit_is_refused_with_a_text) {
  const auto connection = sql::open_connection(":memory:");
  const std::size_t limit = 3 << 20;
  const std::vector<std::string> too_large = {
      "SELECT zeroblob(2 * 1024 * 1024) AS b",             // "0," per byte
      "SELECT randomblob(900 * 1024) AS b",                // up to "255,"
      "SELECT printf('%.*c', 4 * 1024 * 1024, 'x') AS t",  // one long text
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c",  // rows
  };
  for (const auto& query : too_large) {
    try {
      answer_of(connection.get(), query, limit);
      ADD_FAILURE() << "answered " << query;
    } catch (const sql::sql_error& error) {
      EXPECT_STREQ(error.what(), "the query's result is larger than 3 MiB and cannot be sent");
    }
  }
  EXPECT_EQ(answer_of(connection.get(), "SELECT zeroblob(1024 * 1024) AS b", limit).size(),
            std::string(R"([{"b":[]}])").size() + 2 * 1024 * 1024 - 1);
}

TEST(sql_answer_size, the_answer_is_written_as_before) {
  const auto connection = sql::open_connection(":memory:");
  EXPECT_EQ(answer_of(connection.get(),
                      "SELECT 1 AS a, 2.5 AS b, 'x\"y' AS c, x'00ff' AS d, NULL AS e, x'' AS f, "
                      "3 AS a; SELECT 1e300 AS big WHERE 0; SELECT -9007199254740993 AS n",
                      sql::largest_answer),
            R"([{"a":3,"b":2.5,"c":"x\"y","d":[0,255],"e":null,"f":[]},{"n":-9007199254740993}])");
}

}  // namespace
