// Statements of one database run on one connection in the order they arrive: transactions sent
// as separate calls hold, whoever sends them.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "migrations/migration_list.hpp"
#include "sql_fixture.hpp"

namespace {

using lumivox::host::migration_list;
using lumivox::shell::answer;
using lumivox::test::sql_fixture;
using lumivox::test::statement;
using nlohmann::json;

void expect_all_ok(std::vector<std::future<answer>>& pending) {
  for (auto& future : pending) {
    const auto result = future.get();
    EXPECT_TRUE(result.ok()) << result.body;
  }
}

struct transaction_end {
  std::string statement;
  std::int64_t rows_left;
};

TEST(sql_ordering, transaction_sent_as_five_calls_commits_or_leaves_nothing) {
  for (const auto& end : {transaction_end{"ROLLBACK", 0}, transaction_end{"COMMIT", 3}}) {
    SCOPED_TRACE(end.statement);
    sql_fixture fixture(migration_list());
    fixture.load();
    // Sent without waiting, as the page does; only arrival order keeps them together.
    std::vector<std::future<answer>> pending;
    pending.push_back(fixture.send("plugin:sql|execute", statement("BEGIN")));
    for (const std::string id : {"a", "b", "c"})
      pending.push_back(fixture.send(
          "plugin:sql|execute",
          statement("INSERT INTO lore (id, last_update, name) VALUES (?, 1, 'L')", {id})));
    pending.push_back(fixture.send("plugin:sql|execute", statement(end.statement)));
    expect_all_ok(pending);
    EXPECT_EQ(fixture.select("SELECT count(*) AS n FROM lore")[0]["n"], end.rows_left);
  }
}

TEST(sql_ordering, statement_from_another_sender_joins_the_open_transaction) {
  sql_fixture fixture(migration_list());
  fixture.load();
  fixture.execute("BEGIN");
  std::thread other([&] {
    fixture.execute("INSERT INTO lore (id, last_update, name) VALUES ('other', 1, 'L')");
  });
  other.join();
  fixture.execute("ROLLBACK");
  EXPECT_EQ(fixture.select("SELECT count(*) AS n FROM lore")[0]["n"], 0);
}

TEST(sql_ordering, concurrent_submitters_keep_arrival_order) {
  sql_fixture fixture(migration_list());
  fixture.load();
  fixture.execute("CREATE TABLE arrivals (sequence INTEGER NOT NULL, sender INTEGER NOT NULL)");

  constexpr int senders = 4;
  constexpr int per_sender = 50;
  std::mutex turn;
  int next_sequence = 0;
  std::vector<std::vector<std::future<answer>>> pending(senders);
  std::vector<std::thread> threads;
  for (int sender = 0; sender < senders; ++sender)
    threads.emplace_back([&, sender] {
      for (int i = 0; i < per_sender; ++i) {
        // The sequence number is the arrival order: taken and sent under the same lock.
        std::lock_guard lock(turn);
        pending[sender].push_back(fixture.send(
            "plugin:sql|execute",
            statement("INSERT INTO arrivals VALUES (?, ?)", {next_sequence++, sender})));
      }
    });
  for (auto& thread : threads) thread.join();
  for (auto& answers : pending) expect_all_ok(answers);

  const auto rows = fixture.select("SELECT sequence FROM arrivals ORDER BY rowid");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(senders * per_sender));
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i]["sequence"], i);
}

TEST(sql_ordering, list_queries_sent_together_each_get_their_own_rows) {
  sql_fixture fixture(migration_list());
  fixture.load();
  fixture.execute("INSERT INTO lore (id, last_update, name) VALUES ('l', 1, 'Lore')");
  fixture.execute(
      "INSERT INTO templates (id, last_update, name, system_prompt, template) "
      "VALUES ('t', 1, 'Template', '', '')");
  auto lore = fixture.send("plugin:sql|select", statement("SELECT name FROM lore"));
  auto templates = fixture.send("plugin:sql|select", statement("SELECT name FROM templates"));
  EXPECT_EQ(lore.get().body, R"([{"name":"Lore"}])");
  EXPECT_EQ(templates.get().body, R"([{"name":"Template"}])");
}

TEST(sql_ordering, next_load_rolls_back_a_transaction_a_reloaded_page_left_open) {
  sql_fixture fixture(migration_list());
  fixture.load();
  fixture.execute("BEGIN");
  fixture.execute("INSERT INTO lore (id, last_update, name) VALUES ('half', 1, 'L')");

  fixture.load();
  EXPECT_EQ(fixture.select("SELECT count(*) AS n FROM lore")[0]["n"], 0);
  // The connection takes a new transaction instead of refusing one within a transaction.
  fixture.execute("BEGIN");
  fixture.execute("INSERT INTO lore (id, last_update, name) VALUES ('whole', 1, 'L')");
  fixture.execute("COMMIT");
  EXPECT_EQ(fixture.select("SELECT id FROM lore"), json::parse(R"([{"id":"whole"}])"));
}

}  // namespace
