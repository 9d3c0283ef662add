// plugin:sql|load, execute, select and close through the dispatcher, answers compared as the
// exact JSON text the page receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migrations/migration_list.hpp"
#include "sql_fixture.hpp"

namespace {

using lumivox::host::migration_list;
using lumivox::test::failure_text;
using lumivox::test::sql_fixture;
using lumivox::test::statement;
using nlohmann::json;

// Loads the database before each test, which gets a fixture of its own. The two helpers return the
// body as received, so comparisons also cover key order and the spelling of numbers. A failed call
// is reported but still returns its error text, which then appears in the comparison.
class sql_commands : public ::testing::Test {
 protected:
  void SetUp() override { fixture.load(); }
  std::string select_text(const std::string& query, const json& values = json::array()) {
    const auto result = fixture.call("plugin:sql|select", statement(query, values));
    EXPECT_TRUE(result.ok()) << result.body;
    return result.body;
  }
  std::string execute_text(const std::string& query, const json& values = json::array()) {
    const auto result = fixture.call("plugin:sql|execute", statement(query, values));
    EXPECT_TRUE(result.ok()) << result.body;
    return result.body;
  }
  sql_fixture fixture{migration_list()};
};

// The name has to match exactly: another case, a trailing blank, an option after "?" or a path
// around the same file name is refused as well. The check after the loop shows that none of these
// attempts created the data folder.
TEST(sql_load, refuses_every_connection_string_but_data_db) {
  sql_fixture fixture(migration_list());
  for (const std::string name :
       {"sqlite:other.db", "sqlite:../data.db", "sqlite:/tmp/data.db", "sqlite:", "data.db",
        "sqlite:data.db?mode=ro", "SQLITE:data.db", "sqlite:data.db ", "sqlite::memory:"}) {
    SCOPED_TRACE(name);
    const auto result = fixture.call("plugin:sql|load", {{"db", name}});
    EXPECT_EQ(failure_text(result),
              "database " + name + " cannot be loaded: only sqlite:data.db is available");
  }
  EXPECT_FALSE(std::filesystem::exists(fixture.data_folder()));
}

TEST(sql_load, calls_before_a_load_answer_not_loaded) {
  sql_fixture fixture(migration_list());
  for (const std::string command : {"plugin:sql|execute", "plugin:sql|select"})
    EXPECT_EQ(failure_text(fixture.call(command, statement("SELECT 1"))),
              "database sqlite:data.db not loaded");
  EXPECT_EQ(failure_text(fixture.call("plugin:sql|close", {{"db", "sqlite:data.db"}})),
            "database sqlite:data.db not loaded");
}

TEST(sql_load, malformed_arguments_answer_a_text) {
  sql_fixture fixture(migration_list());
  // The body is kept as text, because a missing key or a list in place of the object has to reach
  // the command just as written.
  struct bad_call {
    std::string command;
    std::string body;
    std::string text;
  };
  const std::vector<bad_call> calls = {
      {"plugin:sql|load", "{}",
       "invalid args `db` for command `plugin:sql|load`: missing required key db"},
      {"plugin:sql|load", R"({"db": 1})",
       "invalid args `db` for command `plugin:sql|load`: expected a string"},
      {"plugin:sql|select", R"({"db": "sqlite:data.db", "values": []})",
       "invalid args `query` for command `plugin:sql|select`: missing required key query"},
      {"plugin:sql|execute", R"({"db": "sqlite:data.db", "query": "SELECT 1", "values": 5})",
       "invalid args `values` for command `plugin:sql|execute`: expected a list"},
      {"plugin:sql|execute", "[1]",
       "invalid args for command plugin:sql|execute: the arguments must be a JSON object"},
  };
  for (const auto& bad : calls) {
    SCOPED_TRACE(bad.body);
    EXPECT_EQ(failure_text(fixture.send_body(bad.command, bad.body).get()), bad.text);
  }
}

// The column names are deliberately not in alphabetical order. nlohmann::json sorts its keys, so a
// row that passed through it on the way would come out as alpha, mid, zeta.
TEST_F(sql_commands, rows_keep_the_result_column_order) {
  EXPECT_EQ(select_text("SELECT 3 AS zeta, 1 AS alpha, 2 AS mid"),
            R"([{"zeta":3,"alpha":1,"mid":2}])");
  fixture.execute("CREATE TABLE ordered (z TEXT, a INTEGER, m REAL)");
  fixture.execute("INSERT INTO ordered VALUES ('one', 1, 1.5), ('two', 2, NULL)");
  EXPECT_EQ(select_text("SELECT * FROM ordered ORDER BY a"),
            R"([{"z":"one","a":1,"m":1.5},{"z":"two","a":2,"m":null}])");
  EXPECT_EQ(select_text("SELECT m, z FROM ordered WHERE a = ?", {2}), R"([{"m":null,"z":"two"}])");
}

// What json_object returns is a text to SQLite, so it arrives as an escaped string that the reader
// has to parse once more, not as a nested object.
TEST_F(sql_commands, list_queries_get_each_row_as_one_json_object_text) {
  fixture.execute(
      "INSERT INTO chats (id, last_update, name, user_character, create_date, messages) "
      "VALUES ('c', 1, 'Chat', 'u', 2, '[{\"t\":1},{\"t\":2}]')");
  EXPECT_EQ(select_text("SELECT json_object('name', name, 'messageCount', "
                        "json_array_length(messages)) AS row FROM chats"),
            R"([{"row":"{\"name\":\"Chat\",\"messageCount\":2}"}])");
}

struct bound_value {
  json value;
  std::string answer;  // what SELECT typeof(?1) AS kind, ?1 AS value answers
};

TEST_F(sql_commands, values_bind_by_kind_and_read_back_exactly) {
  // Booleans become the integers 1 and 0, and a list is bound as its JSON text. The integer
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that integers do not
  // pass through floating point.
  const std::vector<bound_value> cases = {
      {nullptr, R"([{"kind":"null","value":null}])"},
      {true, R"([{"kind":"integer","value":1}])"},
      {false, R"([{"kind":"integer","value":0}])"},
      {42, R"([{"kind":"integer","value":42}])"},
      {-9007199254740993LL, R"([{"kind":"integer","value":-9007199254740993}])"},
      {9223372036854775807LL, R"([{"kind":"integer","value":9223372036854775807}])"},
      {1.5, R"([{"kind":"real","value":1.5}])"},
      {json::parse("1e300"), R"([{"kind":"real","value":1e+300}])"},
      {"h\u00e9llo \"quoted\"", R"([{"kind":"text","value":"h\u00e9llo \"quoted\""}])"},
      {json::parse(R"([1,"a"])"), R"([{"kind":"text","value":"[1,\"a\"]"}])"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.value.dump());
    // array() makes sure that the value is wrapped in a list of one, even when it is a list
    // itself.
    EXPECT_EQ(json::parse(
                  select_text("SELECT typeof(?1) AS kind, ?1 AS value", json::array({test.value}))),
              json::parse(test.answer));
    // dump() sorts keys, so this exact comparison only works because "kind" comes before "value"
    // in the alphabet as well as in the query. Parsing first brings the expected text into the
    // library's own spelling.
    EXPECT_EQ(select_text("SELECT typeof(?1) AS kind, ?1 AS value", json::array({test.value})),
              json::parse(test.answer).dump());
  }
}

// To SQLite, $2, :2 and @1 are names, numbered by first appearance, so $2 would be parameter 1 in
// the third case. The values are picked by the digits in the name instead, and b still gets 2.
TEST_F(sql_commands, placeholders_bind_in_order_or_by_number) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT ? AS a, ? AS b", R"([{"a":1,"b":2}])"},
      {"SELECT ?2 AS b, ?1 AS a", R"([{"b":2,"a":1}])"},
      {"SELECT $2 AS b, $1 AS a", R"([{"b":2,"a":1}])"},
      {"SELECT :2 AS b, @1 AS a", R"([{"b":2,"a":1}])"},
  };
  for (const auto& [query, answer] : cases) EXPECT_EQ(select_text(query, {1, 2}), answer) << query;
  // A placeholder without a value is an error and is not quietly read as NULL.
  EXPECT_EQ(
      failure_text(fixture.call("plugin:sql|select", statement("SELECT ? AS a, ? AS b", {1}))),
      "no value for parameter ?2: 1 values were given");
}

// A plain "?" before a numbered placeholder was taken for a numbering gap and read as NULL.
TEST_F(sql_commands, a_plain_placeholder_without_a_value_fails_before_a_numbered_one) {
  // The two plain placeholders take values 1 and 2, and $1 takes value 1 again. With one value
  // given, it is the second that has none.
  EXPECT_EQ(failure_text(fixture.call("plugin:sql|select", statement("SELECT ?, ?, $1", {"x"}))),
            "no value for parameter ?2: 1 values were given");
  // A gap of the numbering is no placeholder and still needs no value.
  execute_text("CREATE TABLE g (v)");
  // Both statements see the whole list: the first stores 1, 2 and 3, and the second uses only ?3
  // and stores 3 again. Its unused numbers 1 and 2 cause no error.
  execute_text("INSERT INTO g VALUES (?), (?), (?); INSERT INTO g VALUES (?3)", {1, 2, 3});
  EXPECT_EQ(select_text("SELECT v FROM g"), R"([{"v":1},{"v":2},{"v":3},{"v":3}])");
  // Thousands of gaps are told from placeholders with one look at the program, not one each.
  EXPECT_EQ(failure_text(fixture.call("plugin:sql|select", statement("SELECT ?13730", {"x", ""}))),
            "no value for parameter ?13730: 2 values were given");
}

TEST_F(sql_commands, blobs_read_as_byte_lists_and_bad_text_still_answers) {
  EXPECT_EQ(select_text("SELECT x'0001ff' AS b"), R"([{"b":[0,1,255]}])");
  // The byte ff is not valid UTF-8 and becomes U+FFFD, while 41 stays "A". The expected literal is
  // split because "A" is a hex digit and would otherwise be read as part of the escape before it.
  EXPECT_EQ(select_text("SELECT CAST(x'ff41' AS TEXT) AS t"),
            "[{\"t\":\"\xEF\xBF\xBD"
            "A\"}]");
}

TEST_F(sql_commands, execute_answers_rows_changed_and_last_row_id) {
  // The last row id is the connection's: here the migration runner's last bookkeeping row.
  EXPECT_EQ(json::parse(execute_text("PRAGMA journal_mode=DELETE;"))[0], 0);
  EXPECT_EQ(json::parse(execute_text("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"))[0], 0);
  // The answer is a pair of rows changed and last row id. Two inserted rows give [2,2], and the
  // update after it also changes two rows but leaves the last id alone.
  EXPECT_EQ(execute_text("INSERT INTO t (v) VALUES (?), (?)", {"a", "b"}), "[2,2]");
  EXPECT_EQ(execute_text("UPDATE t SET v = ?", {"c"}), "[2,2]");
  // SQLite's own change count keeps its value through statements such as BEGIN, so it would still
  // say 2 here. The expected 0 shows that an earlier statement's count is not reported again.
  EXPECT_EQ(execute_text("BEGIN"), "[0,2]");
  EXPECT_EQ(execute_text("DELETE FROM t WHERE id = 99"), "[0,2]");
  EXPECT_EQ(execute_text("COMMIT"), "[0,2]");
  // An id of 2^53 + 1 has to come back digit for digit.
  EXPECT_EQ(execute_text("INSERT INTO t (id, v) VALUES (?, 'big')", {9007199254740993LL}),
            "[1,9007199254740993]");
}

TEST_F(sql_commands, select_carries_insert_returning_and_empty_results) {
  // Select also runs statements that write, as long as they return rows.
  EXPECT_EQ(select_text("INSERT INTO templates (id, last_update, name, system_prompt, template) "
                        "VALUES (?, ?, ?, ?, ?) RETURNING *",
                        {"t1", 7, "T", "", "{{x}}"}),
            R"([{"id":"t1","last_update":7,"name":"T","system_prompt":"","template":"{{x}}"}])");
  // No matching row gives an empty list, not null or a failure.
  EXPECT_EQ(select_text("SELECT * FROM templates WHERE id = ?", {"missing"}), "[]");
}

TEST_F(sql_commands, failing_statement_answers_a_plain_text) {
  // The same row is inserted twice, so the second attempt breaks the unique id. The failure
  // carries SQLite's message alone, with no error code or prefix.
  fixture.execute("INSERT INTO lore (id, last_update, name) VALUES ('l', 1, 'L')");
  EXPECT_EQ(failure_text(fixture.call(
                "plugin:sql|execute",
                statement("INSERT INTO lore (id, last_update, name) VALUES ('l', 1, 'L')"))),
            "UNIQUE constraint failed: lore.id");
  EXPECT_EQ(failure_text(fixture.call("plugin:sql|select", statement("SELEC 1"))),
            "near \"SELEC\": syntax error");
}

TEST_F(sql_commands, close_ends_the_connection_until_the_next_load) {
  fixture.execute("INSERT INTO lore (id, last_update, name) VALUES ('kept', 1, 'L')");
  const auto closed = fixture.call("plugin:sql|close", {{"db", "sqlite:data.db"}});
  ASSERT_TRUE(closed.ok()) << closed.body;
  EXPECT_EQ(closed.body, "true");
  EXPECT_EQ(failure_text(fixture.call("plugin:sql|select", statement("SELECT id FROM lore"))),
            "database sqlite:data.db not loaded");
  // A new load opens the same file again, and the row written before the close is still there.
  fixture.load();
  EXPECT_EQ(select_text("SELECT id FROM lore"), R"([{"id":"kept"}])");
  // Close also answers true when no database is named.
  EXPECT_EQ(fixture.call("plugin:sql|close", json::object()).body, "true");
  // The failure repeats the name that was asked for, and unlike load it does not say which
  // database is available.
  EXPECT_EQ(failure_text(fixture.call("plugin:sql|close", {{"db", "sqlite:other.db"}})),
            "database sqlite:other.db not loaded");
}

}  // namespace
