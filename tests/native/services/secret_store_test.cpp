/*
 * Drives the secret commands through a dispatcher, as JSON calls in and answers out, against a
 * real keyring and then with no session bus to reach. The fixture gives each test its own bridge
 * with a freshly registered store, and run sends one command through it. The keyring outlives a
 * test, so the round trip uses random names and deletes what it stores. The case without a bus
 * runs in a child process that reports through its exit code and stderr.
 */
#include "shell/services/secrets/secret_store.hpp"

#include <iostream>
#include <random>

#include "service_fixture.hpp"

namespace {

using namespace lumivox;
using namespace lumivox::shell;

// Joins two random draws to the stem, because the round trip expects its first read to be null and
// an entry left by an interrupted run must not be found under the same name.
std::string unique_name(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(random()) + std::to_string(random());
}

struct secret_commands : testing::Test {
  std::shared_ptr<dispatcher> bridge = test::table_bridge();

  void SetUp() override {
    register_secret_commands(*bridge, std::make_shared<secret_store>(secret_store::settings{
                                          .schema_name = "com.lumivox.Lumivox.Test.Secret",
                                          .label_prefix = "Lumivox test: ",
                                          .timeout = std::chrono::seconds(10)}));
  }

  answer run(const std::string& command, const nlohmann::json& args) {
    return test::call(*bridge, test::json_call(command, args));
  }
};

TEST_F(secret_commands, a_secret_round_trips_through_the_real_keyring) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a Secret Service: run under scripts/with-keyring";
  const auto name = unique_name("preset");
  const auto other = unique_name("session");
  // Non-ASCII letters, quotes and a backslash have to survive JSON escaping in both directions as
  // well as the keyring itself.
  const std::string value = "sk-tëst \"quoted\" \\ value";
  EXPECT_EQ(run("secret_get", {{"name", name}}).body, "null");
  EXPECT_EQ(run("secret_set", {{"name", name}, {"value", "first"}}).body, "null");
  // The second set under the same name must replace "first", which the later read proves.
  EXPECT_EQ(run("secret_set", {{"name", name}, {"value", value}}).body, "null");
  EXPECT_EQ(run("secret_set", {{"name", other}, {"value", "other"}}).body, "null");
  EXPECT_EQ(nlohmann::json::parse(run("secret_get", {{"name", name}}).body), value);
  EXPECT_EQ(run("secret_delete", {{"name", name}}).body, "null");
  EXPECT_EQ(run("secret_get", {{"name", name}}).body, "null");
  // Deleting a name that is already gone still answers null, so a caller need not check first.
  EXPECT_EQ(run("secret_delete", {{"name", name}}).body, "null");
  // The entry under the other name must outlive the deletion of its neighbour.
  EXPECT_EQ(nlohmann::json::parse(run("secret_get", {{"name", other}}).body), "other");
  EXPECT_EQ(run("secret_delete", {{"name", other}}).body, "null");
}

// libsecret keeps its bus connection for the life of the process, so this runs in a fresh one.
void run_without_a_session_bus() {
  // The folder is new and empty, so no socket can exist at the path inside it. The address must be
  // set before the first command connects.
  const auto missing = test::make_temp_folder();
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (missing / "no-bus").string()).c_str(), 1);
  auto bridge = test::table_bridge();
  register_secret_commands(*bridge, std::make_shared<secret_store>(secret_store::settings{
                                        .schema_name = "com.lumivox.Lumivox.Test.Secret",
                                        .label_prefix = "Lumivox test: "}));
  const auto results = {
      test::call(*bridge,
                 test::json_call("secret_set", {{"name", "preset"}, {"value", "s3cret-value"}})),
      test::call(*bridge, test::json_call("secret_get", {{"name", "preset"}})),
      test::call(*bridge, test::json_call("secret_delete", {{"name", "preset"}}))};
  // Stays true only if each of the three texts starts with the no-service prefix and none of them
  // repeats the secret value.
  bool clear = true;
  for (const auto& result : results) {
    const auto text = result.type == answer::kind::failure
                          ? nlohmann::json::parse(result.body).get<std::string>()
                          : "answered " + result.body;
    // EXPECT_EXIT matches its pattern against the child's stderr, so the texts have to be printed
    // there.
    std::cerr << text << "\n";
    clear = clear && text.starts_with(std::string(no_secret_service) + ": ") &&
            text.find("s3cret-value") == std::string::npos;
  }
  // std::exit does not unwind this function, so the folder is removed by hand first.
  std::filesystem::remove_all(missing);
  std::exit(clear ? 0 : 1);
}

TEST(secret_store_alone, without_a_secret_service_every_command_fails_with_a_clear_text) {
  // The threadsafe style starts the test binary anew for the child instead of only forking, so no
  // connection made by an earlier test carries over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_without_a_session_bus(), testing::ExitedWithCode(0),
              "no Secret Service answered: ");
}

TEST_F(secret_commands, malformed_arguments_get_the_bridges_argument_errors) {
  const std::pair<const char*, nlohmann::json> rows[] = {
      {"secret_set", {{"name", "x"}}},
      {"secret_set", {{"name", 1}, {"value", "v"}}},
      {"secret_get", nlohmann::json::object()},
      {"secret_delete", {{"name", ""}}},
  };
  const char* texts[] = {
      "invalid args `value` for command `secret_set`: missing required key value",
      "invalid args `name` for command `secret_set`: expected a string",
      "invalid args `name` for command `secret_get`: missing required key name",
      "invalid args `name` for command `secret_delete`: expected a non-empty string",
  };
  // Row i belongs to text i, so both arrays must change together.
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(test::failure_text(run(rows[i].first, rows[i].second)), texts[i]);
}

}  // namespace
