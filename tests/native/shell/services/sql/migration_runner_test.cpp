// The migration runner on real data.db files: fresh folders, older databases, and every reason
// it refuses to open one.
#include "shell/services/sql/migration_runner.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "migrations/migration_list.hpp"
#include "sql_fixture.hpp"

namespace {

using lumivox::host::migration_list;
using lumivox::test::failure_text;
using lumivox::test::first_migrations;
using lumivox::test::sql_fixture;
using nlohmann::json;

// SQL cannot bind a table name as a parameter, so the queries below join this string into their
// text.
const std::string bookkeeping(lumivox::shell::sql::migrations_table);

json column_names(sql_fixture& fixture, const std::string& table) {
  json names = json::array();
  for (const auto& row : fixture.select("SELECT name FROM pragma_table_info(?)", {table}))
    names.push_back(row["name"]);
  return names;
}

// Lists the versions in ascending order whether or not their success flag is set.
json recorded_versions(sql_fixture& fixture) {
  json versions = json::array();
  for (const auto& row : fixture.select("SELECT version FROM " + bookkeeping + " ORDER BY version"))
    versions.push_back(row["version"]);
  return versions;
}

TEST(migration_runner, fresh_folder_gets_four_rows_and_a_second_load_applies_nothing) {
  sql_fixture fixture(migration_list());
  ASSERT_FALSE(std::filesystem::exists(fixture.data_folder()));
  fixture.load();
  EXPECT_TRUE(std::filesystem::is_regular_file(fixture.data_folder() / "data.db"));

  // These rows are kept and compared with the same query after the second load. As execution_time
  // and installed_on are included, a migration that ran again or a rewritten row would show.
  const auto rows = fixture.select(
      "SELECT version, description, success, length(checksum) AS size, "
      "execution_time, installed_on FROM " +
      bookkeeping + " ORDER BY version");
  ASSERT_EQ(rows.size(), 4u);
  const auto list = migration_list();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["version"], list[i].version);
    EXPECT_EQ(rows[i]["description"], list[i].description);
    EXPECT_EQ(rows[i]["success"], 1);
    EXPECT_EQ(rows[i]["size"], 48);
    EXPECT_GE(rows[i]["execution_time"].get<std::int64_t>(), 0) << "run time written after commit";
  }
  EXPECT_EQ(column_names(fixture, "characters"),
            json({"id", "last_update", "name", "definition", "greetings", "tagline",
                  "creator_notes", "avatar"}));
  EXPECT_EQ(column_names(fixture, "generation_presets").back(), "reasoning");

  // Starts again with the same list on the same folder, so the load finds the four recorded rows.
  fixture.restart(migration_list());
  fixture.load();
  EXPECT_EQ(fixture.select("SELECT version, description, success, length(checksum) AS size, "
                           "execution_time, installed_on FROM " +
                           bookkeeping + " ORDER BY version"),
            rows);
}

// One character as version 2 stores it, with the values expected after the upgrade. The two inputs
// that may be NULL are json, so that nullptr can be bound for them.
struct old_character {
  std::string id;
  json first_message;
  std::string alternate_greetings;
  json short_description;
  // Expected after migrations 3 and 4.
  std::string greetings;
  std::string tagline;
};

// The first message goes in front of the alternates: "Hi" and ["Yo","Hey"] give ["Hi","Yo","Hey"].
// A NULL first message leaves the stored list as it is, blanks included, while an empty one still
// counts as a greeting and gives [""]. A NULL short description becomes an empty tagline.
const std::vector<old_character> old_characters = {
    {"hi", "Hi", R"(["Yo","Hey"])", "S", R"(["Hi","Yo","Hey"])", "S"},
    {"no-first", nullptr, R"([ "A" , "B" ])", "S", R"([ "A" , "B" ])", "S"},
    {"empty-first", "", "[]", "S", R"([""])", "S"},
    {"no-tagline", "Hello", R"(["x"])", nullptr, R"(["Hello","x"])", ""},
};

TEST(migration_runner, database_at_version_2_migrates_its_characters_and_presets) {
  sql_fixture fixture(first_migrations(2));
  fixture.load();
  // The values follow the placeholders: id, description, first message, short description,
  // alternate greetings. The description includes the id, so a text that ended up with the wrong
  // character would be noticed.
  for (const auto& character : old_characters)
    fixture.execute(
        "INSERT INTO characters (id, last_update, name, description, first_message, "
        "short_description, alternate_greetings) VALUES (?, 5, 'N', ?, ?, ?, ?)",
        {character.id, "definition of " + character.id, character.first_message,
         character.short_description, character.alternate_greetings});
  fixture.execute(
      "INSERT INTO generation_presets (id, last_update, name, generation_provider, "
      "generation_server, generation_model) VALUES ('p', 1, 'P', 'hub', 's', 'm')");

  // The full list on the same folder stands for a newer program opening an older database.
  fixture.restart(migration_list());
  fixture.load();
  EXPECT_EQ(recorded_versions(fixture), json({1, 2, 3, 4}));
  for (const auto& character : old_characters) {
    SCOPED_TRACE(character.id);
    const auto rows = fixture.select("SELECT * FROM characters WHERE id = ?", {character.id});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["greetings"], character.greetings);
    EXPECT_EQ(rows[0]["definition"], "definition of " + character.id);
    EXPECT_EQ(rows[0]["tagline"], character.tagline);
    EXPECT_TRUE(rows[0]["creator_notes"].is_null());
    // The upgrade must not count as an edit, so the time stored at insertion stays 5.
    EXPECT_EQ(rows[0]["last_update"], 5);
  }
  EXPECT_EQ(fixture.select("SELECT reasoning FROM generation_presets"),
            json::parse(R"([{"reasoning":null}])"));
}

// One reason to refuse a database. Either function may be null and is then skipped, and error_part
// only has to occur somewhere in the failure text.
struct refusal {
  std::string name;
  // Changes the list the next start uses, or the database itself before that start.
  std::function<void(std::vector<lumivox::shell::migration>&)> change_list;
  std::function<void(sql_fixture&)> change_database;
  std::string error_part;
};

// If `from` does not occur, find gives npos and replace throws std::out_of_range. A case that
// would change nothing therefore fails loudly.
std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// An entry's index is its version minus one. The first two cases need a CRLF in migration 1 and a
// tab in migration 3, and they show that a change in white space alone counts as a different text.
const std::vector<refusal> refusals = {
    {"line end as LF alone",
     [](auto& list) { list[0].sql = replace_first(list[0].sql, "\r\n", "\n"); }, nullptr,
     "migration 1 (create_initial_tables) was applied with a different text"},
    {"tab replaced by blanks",
     [](auto& list) { list[2].sql = replace_first(list[2].sql, "\t", "    "); }, nullptr,
     "migration 3 (combine_character_greetings) was applied with a different text"},
    {"recorded version unknown to the list", [](auto& list) { list.pop_back(); }, nullptr,
     "migration 4 was applied to this database but is unknown to this program"},
    {"recorded as failed", nullptr,
     [](sql_fixture& fixture) {
       fixture.execute("UPDATE " + bookkeeping + " SET success = false WHERE version = 2");
     },
     "migration 2 is partially applied"},
};

TEST(migration_runner, refuses_every_later_load_of_a_database_it_cannot_trust) {
  for (const auto& test : refusals) {
    SCOPED_TRACE(test.name);
    sql_fixture fixture(migration_list());
    fixture.load();
    // The database is changed through the connection that is still loaded, before the restart
    // below.
    if (test.change_database) test.change_database(fixture);
    auto list = migration_list();
    if (test.change_list) test.change_list(list);
    // The second start shows that a refused load changes nothing that would let the next one
    // through.
    for (int start = 0; start < 2; ++start) {
      fixture.restart(list);
      const auto load = fixture.call("plugin:sql|load", {{"db", "sqlite:data.db"}});
      EXPECT_NE(failure_text(load).find(test.error_part), std::string::npos) << load.body;
      // A refused load must leave no usable connection behind, so even a trivial query is turned
      // away.
      const auto after = fixture.call(
          "plugin:sql|select",
          {{"db", "sqlite:data.db"}, {"query", "SELECT 1"}, {"values", json::array()}});
      EXPECT_EQ(failure_text(after), "database sqlite:data.db not loaded");
    }
  }
}

TEST(migration_runner, failing_statement_leaves_nothing_of_its_migration) {
  sql_fixture fixture(first_migrations(2));
  fixture.load();
  // Version 2 accepts any text in alternate_greetings. The bad value is only noticed when
  // migration 3 reads it as JSON.
  fixture.execute(
      "INSERT INTO characters (id, last_update, name, description, first_message, "
      "alternate_greetings) VALUES ('bad', 1, 'N', 'D', 'Hi', 'not json')");

  fixture.restart(migration_list());
  const auto load = fixture.call("plugin:sql|load", {{"db", "sqlite:data.db"}});
  const auto text = failure_text(load);
  EXPECT_NE(text.find("migration 3 (combine_character_greetings) failed"), std::string::npos)
      << text;
  EXPECT_NE(text.find("malformed JSON"), std::string::npos) << text;

  // The database is exactly as version 2 left it.
  fixture.restart(first_migrations(2));
  fixture.load();
  EXPECT_EQ(recorded_versions(fixture), json({1, 2}));
  // The pattern would also find a helper table whose name begins with "characters", so a
  // half-finished rebuild would show here.
  EXPECT_EQ(fixture.select("SELECT name FROM sqlite_master WHERE name LIKE 'characters%'"),
            json::parse(R"([{"name":"characters"}])"));
  EXPECT_EQ(column_names(fixture, "characters"),
            json({"id", "last_update", "name", "description", "first_message", "short_description",
                  "alternate_greetings", "avatar"}));
  EXPECT_EQ(fixture.select("SELECT id, alternate_greetings FROM characters"),
            json::parse(R"([{"id":"bad","alternate_greetings":"not json"}])"));
}

}  // namespace
