#include "sql_fixture.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "migrations/migration_list.hpp"
#include "shell/core/bridge_protocol.hpp"
#include "shell/core/permissions.hpp"

namespace lumivox::test {

namespace {

constexpr std::string_view granted_sql = R"({
  "windows": ["main"],
  "allowed": {"sql": ["close", "execute", "load", "select"]},
  "scopes": {"fs": {"allow": [], "deny": []}, "opener": {"allow": [], "deny": []}}
})";

std::filesystem::path make_root() {
  std::string pattern = (std::filesystem::path(::testing::TempDir()) / "sql-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

sql_fixture::sql_fixture(std::vector<shell::migration> migrations, shell::sql_open open)
    : root_(make_root()) {
  restart(std::move(migrations), open);
}

sql_fixture::~sql_fixture() {
  bridge_.reset();
  std::filesystem::remove_all(root_);
}

void sql_fixture::restart(std::vector<shell::migration> migrations, shell::sql_open open) {
  bridge_.reset();
  bridge_ = std::make_unique<shell::dispatcher>(
      std::make_shared<const shell::permission_table>(shell::permission_table::parse(granted_sql)));
  shell::app_paths paths;
  paths.data = data_folder();
  shell::register_sql_service(*bridge_, paths, std::move(migrations), open);
}

std::filesystem::path sql_fixture::data_folder() const {
  return root_ / "share" / "com.lumivox.Lumivox";
}

std::future<shell::answer> sql_fixture::send(std::string command, const nlohmann::json& args) {
  return send_body(std::move(command), args.dump());
}

std::future<shell::answer> sql_fixture::send_body(std::string command, std::string body) {
  auto call = std::make_shared<shell::request>();
  call->command = std::move(command);
  call->body = std::move(body);
  auto promise = std::make_shared<std::promise<shell::answer>>();
  auto result = promise->get_future();
  bridge_->dispatch(call, [promise](shell::answer done) { promise->set_value(std::move(done)); });
  return result;
}

shell::answer sql_fixture::call(std::string command, const nlohmann::json& args) {
  return send(std::move(command), args).get();
}

void sql_fixture::load() {
  const auto result = call("plugin:sql|load", {{"db", "sqlite:data.db"}});
  ASSERT_TRUE(result.ok()) << result.body;
  ASSERT_EQ(result.body, R"("sqlite:data.db")");
}

nlohmann::json sql_fixture::execute(const std::string& query, const nlohmann::json& values) {
  const auto result = call("plugin:sql|execute", statement(query, values));
  EXPECT_TRUE(result.ok()) << query << ": " << result.body;
  return result.ok() ? nlohmann::json::parse(result.body) : nlohmann::json();
}

nlohmann::json sql_fixture::select(const std::string& query, const nlohmann::json& values) {
  const auto result = call("plugin:sql|select", statement(query, values));
  EXPECT_TRUE(result.ok()) << query << ": " << result.body;
  if (!result.ok()) return nlohmann::json();
  return nlohmann::json::parse(
      result.type == shell::answer::kind::parts
          ? shell::bridge_protocol::parts_as_json(result.body, result.texts)
          : result.body);
}

nlohmann::json statement(const std::string& query, const nlohmann::json& values) {
  return {{"db", "sqlite:data.db"}, {"query", query}, {"values", values}};
}

std::string failure_text(const shell::answer& result) {
  EXPECT_FALSE(result.ok()) << "expected a failure, got " << result.body;
  const auto value = nlohmann::json::parse(result.body);
  EXPECT_TRUE(value.is_string()) << "failures are plain texts: " << result.body;
  return value.is_string() ? value.get<std::string>() : result.body;
}

std::vector<shell::migration> first_migrations(std::size_t count) {
  auto list = host::migration_list();
  list.resize(count);
  return list;
}

}  // namespace lumivox::test
