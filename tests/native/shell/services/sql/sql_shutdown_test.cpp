// Closing the service while a statement never ends: the statement stops, queued calls are refused
// and nothing waits on the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "migrations/migration_list.hpp"
#include "sql_fixture.hpp"

namespace {

using lumivox::host::migration_list;
using lumivox::test::failure_text;
using lumivox::test::sql_fixture;
using lumivox::test::statement;
using namespace std::chrono_literals;

constexpr auto endless_query =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

TEST(sql_shutdown, closing_stops_an_endless_query_and_refuses_queued_calls) {
  sql_fixture fixture(migration_list());
  fixture.load();
  for (const std::string command : {"plugin:sql|select", "plugin:sql|execute"}) {
    SCOPED_TRACE(command);
    auto endless = fixture.send(command, statement(endless_query));
    auto queued = fixture.send("plugin:sql|select", statement("SELECT 1"));
    const auto started = std::chrono::steady_clock::now();
    fixture.restart(migration_list());  // the old service and its worker go away
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_EQ(endless.wait_for(0s), std::future_status::ready);
    // Whether the worker had begun the query decides which of the two texts it gets.
    const auto text = failure_text(endless.get());
    EXPECT_TRUE(text == "interrupted" || text == "database sqlite:data.db is closing") << text;
    EXPECT_EQ(failure_text(queued.get()), "database sqlite:data.db is closing");
    fixture.load();
  }
}

}  // namespace
