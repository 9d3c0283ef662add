// Select answers: long texts as raw parts, and answers too large to hold refused with a text
// instead of exhausting memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migrations/migration_list.hpp"
#include "shell/core/bridge_protocol.hpp"
#include "shell/services/sql/result_text.hpp"
#include "shell/services/sql/sqlite_handle.hpp"
#include "sql_fixture.hpp"

namespace {

using lumivox::host::migration_list;
using lumivox::shell::answer;
using lumivox::test::failure_text;
using lumivox::test::sql_fixture;
using lumivox::test::statement;
namespace sql = lumivox::shell::sql;
namespace bridge_protocol = lumivox::shell::bridge_protocol;

// The limit applies to each value inside SQLite and not just to the answer: length() of a 300 MiB
// blob would answer a short number, yet it is refused. hex() doubles its input, so 200 MiB would
// become 400 MiB of text. A 1 MiB blob still passes.
TEST(sql_answer_size, values_beyond_what_the_program_stores_are_refused) {
  sql_fixture fixture(migration_list());
  fixture.load();
  for (const std::string query :
       {"SELECT zeroblob(1e9) AS b", "SELECT length(zeroblob(300 * 1024 * 1024)) AS n",
        "SELECT hex(zeroblob(200 * 1024 * 1024)) AS t"})
    EXPECT_EQ(failure_text(fixture.call("plugin:sql|select", statement(query))),
              "string or blob too big")
        << query;
  EXPECT_EQ(fixture.select("SELECT length(zeroblob(1024 * 1024)) AS n"),
            nlohmann::json::parse(R"([{"n":1048576}])"));
}

// The answer, built against the given limits on a real connection, with `values` bound in turn.
answer answer_of(sqlite3* connection, const std::string& query, sql::answer_limits limits = {},
                 const std::vector<std::string>& values = {}) {
  sql::result_text rows(limits);
  sql::for_each_statement(connection, query, [&](sqlite3_stmt* statement) {
    // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the bytes, and the explicit
    // length lets a text contain zero bytes. Each statement of the query gets the same values from
    // the start of the list.
    for (std::size_t i = 0; i < values.size(); ++i)
      sqlite3_bind_text64(statement, static_cast<int>(i + 1), values[i].data(), values[i].size(),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
    // Runs once per statement before its rows, while the same result_text goes on collecting
    // across all statements of the query.
    rows.start_statement(statement);
    while (sql::step(connection, statement)) rows.add_row(statement);
  });
  return std::move(rows).finish();
}

// Returns the refusal's text, or "answered" if there was none, so that both outcomes fit in one
// table of cases. Other kinds of exception pass through and fail the test.
std::string refusal_of(sqlite3* connection, const std::string& query, sql::answer_limits limits) {
  try {
    answer_of(connection, query, limits);
  } catch (const sql::sql_error& error) {
    return error.what();
  }
  return "answered";
}

TEST(sql_answer_size, an_answer_past_a_limit_is_refused_with_a_text) {
  const auto connection = sql::open_connection(":memory:");
  constexpr std::size_t mib = 1 << 20;
  const std::string json_refusal = "the query's result is larger than 3 MiB and cannot be sent";
  const std::string whole_refusal = "the query's result is larger than 8 MiB and cannot be sent";
  // The first limit is for the JSON, the second for the whole answer with its raw parts.
  const sql::answer_limits limits{3 * mib, 8 * mib};
  // Two MiB of zeros take about 4 MiB as "0,", past the 3 MiB for JSON. The endless recursive
  // query can only finish if the size is checked while rows are added. A thousand texts of 4095
  // bytes are 4095000 bytes, again above 3145728. One 5 MiB text travels as a part and fits in 8
  // MiB, but three of 3 MiB make 9 MiB and do not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT zeroblob(2 * 1024 * 1024) AS b", json_refusal},  // "0," per byte
      {"SELECT randomblob(900 * 1024) AS b", json_refusal},     // up to "255,"
      {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c",
       json_refusal},
      // Many texts just short of a part: their JSON passes the limit.
      {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 1000) "
       "SELECT printf('%.*c', 4095, 'x') AS t FROM c",
       json_refusal},
      // Parts are not JSON: texts past the JSON limit are answered up to the whole answer's.
      {"SELECT printf('%.*c', 5 * 1024 * 1024, 'x') AS t", "answered"},
      {"SELECT printf('%.*c', 9 * 1024 * 1024, 'x') AS t", whole_refusal},
      {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 3) "
       "SELECT printf('%.*c', 3 * 1024 * 1024, 'x') AS t FROM c",
       whole_refusal},
  };
  for (const auto& [query, expected] : cases)
    EXPECT_EQ(refusal_of(connection.get(), query, limits), expected) << query;
  // The 1048576 zeros need 1048575 commas between them, which is twice the count less one, plus
  // the characters around the list.
  EXPECT_EQ(answer_of(connection.get(), "SELECT zeroblob(1024 * 1024) AS b", limits).body.size(),
            std::string(R"([{"b":[]}])").size() + 2 * 1024 * 1024 - 1);
}

TEST(sql_answer_size, short_texts_are_written_as_json) {
  const auto connection = sql::open_connection(":memory:");
  // The column name "a" occurs twice: it keeps its first place but takes the last value, 3. The
  // second statement has no rows and adds nothing, and the rows of the other two share one list.
  // The text of 4095 bytes is one short of becoming a part.
  const auto result =
      answer_of(connection.get(),
                "SELECT 1 AS a, 2.5 AS b, 'x\"y' AS c, x'00ff' AS d, NULL AS e, x'' AS f, "
                "3 AS a, printf('%.*c', 4095, 'z') AS g; SELECT 1e300 AS big WHERE 0; "
                "SELECT -9007199254740993 AS n");
  EXPECT_EQ(result.type, answer::kind::json);
  EXPECT_EQ(result.body, R"([{"a":3,"b":2.5,"c":"x\"y","d":[0,255],"e":null,"f":[],"g":")" +
                             std::string(4095, 'z') + R"("},{"n":-9007199254740993}])");
}

TEST(sql_answer_size, long_texts_follow_the_json_as_raw_bytes_with_their_places) {
  const auto connection = sql::open_connection(":memory:");
  // Six bytes that need care in JSON or UTF-8 and 4090 more make exactly 4096, the smallest length
  // sent as a part.
  const std::string first = "\"\\\n\xe2\x80\x9c" + std::string(4090, 'x');  // 4096 bytes
  // Has a zero byte and an encoded surrogate, which is not valid UTF-8. Both must arrive unchanged
  // among the raw bytes, 5004 in all.
  const std::string second = std::string("\0\xed\xa0\x80", 4) + std::string(5000, 'y');
  const auto result = answer_of(connection.get(),
                                "SELECT 1 AS n, ? AS \"a\"\"b\", ? AS c, 'short' AS d "
                                "UNION ALL SELECT 2, 'short', ?, ?",
                                {}, {first, second, first, second});
  ASSERT_EQ(result.type, answer::kind::parts);
  // Long texts appear as null in the rows. The second line tells for each one its row, counted
  // from 0, its column name and its length in bytes.
  EXPECT_EQ(result.body, R"([{"n":1,"a\"b":null,"c":null,"d":"short"},)"
                         R"({"n":2,"a\"b":"short","c":null,"d":null}])"
                         "\n"
                         R"([[[0,"a\"b"],4096],[[0,"c"],5004],[[1,"c"],4096],[[1,"d"],5004]])"
                         "\n");
  // The parts follow one another with nothing between them, so only the lengths in the second line
  // tell where each ends.
  EXPECT_EQ(result.texts, first + second + first + second);
}

// A text reaches the page alike whether it travels in the JSON or as a part: bytes that are not
// UTF-8 become U+FFFD the same way on both paths.
TEST(sql_answer_size, a_text_reads_the_same_below_and_above_the_threshold) {
  const auto connection = sql::open_connection(":memory:");
  const std::vector<std::string> cores = {
      "",
      std::string("nul \0 inside", 12),
      "\xed\xa0\x80 lone surrogate as stored \xed\xb0\x80",
      "cut \xe2\x82",
      "stray \x80\xbf \xff\xfe bytes \xf0\x9f\x98",
      "\xef\xbb\xbf byte order mark first",
      "\xc3\xa4 \xf0\x9f\x9b\xa0 non-ASCII",
  };
  for (const auto& core : cores)
    for (const std::size_t length : {sql::part_threshold - 1, sql::part_threshold}) {
      // Pads to an exact length in bytes, so each core is tried both one byte below the threshold
      // and right at it. The padding also puts a plain letter after a sequence that was cut short.
      auto text = core + std::string(length - core.size(), 'p');
      const auto direct = answer_of(connection.get(), "SELECT ? AS t", {}, {text});
      ASSERT_EQ(direct.type,
                length < sql::part_threshold ? answer::kind::json : answer::kind::parts);
      // An answer in parts is joined back into a single JSON text, so both paths can be compared
      // with the same expectation.
      const auto json = direct.type == answer::kind::parts
                            ? bridge_protocol::parts_as_json(direct.body, direct.texts)
                            : direct.body;
      // The replace handler writes U+FFFD for invalid bytes, where the library's default would
      // throw.
      const auto expected = nlohmann::json::array({{{"t", text}}})
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      EXPECT_EQ(json, expected) << length;
    }
}

}  // namespace
