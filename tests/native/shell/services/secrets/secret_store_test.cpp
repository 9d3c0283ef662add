/*
 * Checks the secret commands from the bridge to the keyring: storing, reading and deleting, the
 * texts for bad arguments, and failure without a working Secret Service. The fixture registers the
 * commands on a fresh bridge for each of its tests. The two failure cases change the session bus
 * address and end their process, so each is a function run by EXPECT_EXIT in a child. The child
 * reports through its exit code and through the text it prints to stderr, and the parent checks
 * both.
 */
#include "shell/services/secrets/secret_store.hpp"

#include <gio/gio.h>

#include <iostream>
#include <random>

#include "service_fixture.hpp"

namespace {

using namespace lumivox;
using namespace lumivox::shell;

// The keyring outlives the test, so a fixed name could meet an entry left by an earlier run or
// used by a parallel one.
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
  const std::string value = "sk-tëst \"quoted\" \\ value";
  // A name that was never stored answers null, not an error, so the page can tell it from a stored
  // text, which comes as a JSON string.
  EXPECT_EQ(run("secret_get", {{"name", name}}).body, "null");
  EXPECT_EQ(run("secret_set", {{"name", name}, {"value", "first"}}).body, "null");
  // The second set under the same name replaces the first value. The new one has quotes, a
  // backslash and a non-ASCII letter, to show that escaping is undone on the way back.
  EXPECT_EQ(run("secret_set", {{"name", name}, {"value", value}}).body, "null");
  EXPECT_EQ(run("secret_set", {{"name", other}, {"value", "other"}}).body, "null");
  EXPECT_EQ(nlohmann::json::parse(run("secret_get", {{"name", name}}).body), value);
  EXPECT_EQ(run("secret_delete", {{"name", name}}).body, "null");
  EXPECT_EQ(run("secret_get", {{"name", name}}).body, "null");
  // Deleting a name that is already gone succeeds too, so a caller need not look first.
  EXPECT_EQ(run("secret_delete", {{"name", name}}).body, "null");
  // The second entry has survived the deletes of the first, so a delete goes by name and not by
  // schema alone. It is then removed to leave the keyring as it was.
  EXPECT_EQ(nlohmann::json::parse(run("secret_get", {{"name", other}}).body), "other");
  EXPECT_EQ(run("secret_delete", {{"name", other}}).body, "null");
}

// libsecret keeps its bus connection for the life of the process, so this runs in a fresh one.
void run_without_a_session_bus() {
  const auto missing = test::make_temp_folder();
  // The address has to be set before the first secret command, since the connection is kept once
  // made. no-bus is never created, so connecting to it fails.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (missing / "no-bus").string()).c_str(), 1);
  auto bridge = test::table_bridge();
  register_secret_commands(*bridge, std::make_shared<secret_store>(secret_store::settings{
                                        .schema_name = "com.lumivox.Lumivox.Test.Secret",
                                        .label_prefix = "Lumivox test: "}));
  // The elements of a braced list are evaluated from left to right, so the commands run as set,
  // get, delete.
  const auto results = {
      test::call(*bridge,
                 test::json_call("secret_set", {{"name", "preset"}, {"value", "s3cret-value"}})),
      test::call(*bridge, test::json_call("secret_get", {{"name", "preset"}})),
      test::call(*bridge, test::json_call("secret_delete", {{"name", "preset"}}))};
  bool clear = true;
  for (const auto& result : results) {
    // A failure's body is a JSON string and is unpacked to plain text. A success gets the prefix
    // "answered ", which cannot pass the check on the text's start below.
    const auto text = result.type == answer::kind::failure
                          ? nlohmann::json::parse(result.body).get<std::string>()
                          : "answered " + result.body;
    std::cerr << text << "\n";
    // One bad result makes clear false for good. The text must start with the known message and
    // must not repeat the secret that was to be stored.
    clear = clear && text.starts_with(std::string(no_secret_service) + ": ") &&
            text.find("s3cret-value") == std::string::npos;
  }
  std::filesystem::remove_all(missing);
  std::exit(clear ? 0 : 1);
}

TEST(secret_store_alone, without_a_secret_service_every_command_fails_with_a_clear_text) {
  // The threadsafe style runs the test binary again for the child instead of only forking, which
  // gives libsecret a process without an earlier connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is met by a single matching line on stderr; exit code 0 is what vouches for all
  // three commands.
  EXPECT_EXIT(run_without_a_session_bus(), testing::ExitedWithCode(0),
              "no Secret Service answered: ");
}

// A Secret Service that takes its name on a private bus and never answers: calls must fail once
// the store's time is up, not hang.
void run_against_a_silent_service() {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);  // points DBUS_SESSION_BUS_ADDRESS at the private bus
  GDBusConnection* silent = g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(bus),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      silent, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // Exit code 2 marks a failed setup, apart from the 1 for a wrong answer. Without the name on the
  // bus, the test would not meet a silent service.
  if (!owned) std::exit(2);
  g_variant_unref(owned);
  // GDBus by itself answers a call to an unknown object with an error, which would end the wait
  // early. The filter swallows incoming calls before that, and it runs on GDBus's own thread, so
  // it works while this one waits in test::call.
  g_dbus_connection_add_filter(
      silent,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
        if (incoming &&
            g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
          // The filter owns the message it is given: to drop one it must release it and return
          // null. Replies and signals are passed on, as the connection itself needs them.
          g_object_unref(message);
          return nullptr;
        }
        return message;
      },
      nullptr, nullptr);

  auto bridge = test::table_bridge();
  register_secret_commands(*bridge, std::make_shared<secret_store>(secret_store::settings{
                                        .schema_name = "com.lumivox.Lumivox.Test.Secret",
                                        .label_prefix = "Lumivox test: ",
                                        .timeout = std::chrono::milliseconds(500)}));
  // One command is enough here; its wait is bounded by the 500 ms set above.
  const auto result = test::call(
      *bridge, test::json_call("secret_set", {{"name", "preset"}, {"value", "s3cret-value"}}));
  const auto text = result.type == answer::kind::failure
                        ? nlohmann::json::parse(result.body).get<std::string>()
                        : "answered " + result.body;
  std::cerr << text << "\n";
  // The private bus is stopped by hand because _Exit runs no destructors or exit handlers. The
  // text is already out, as cerr is not buffered.
  g_test_dbus_stop(bus);
  // The whole text must match, including the 500 taken from the store's timeout setting.
  std::_Exit(text == std::string(credential_store_timed_out) +
                         " within 500 ms (a locked keyring waits for its password)"
                 ? 0
                 : 1);
}

TEST(secret_store_alone, a_secret_service_that_never_answers_fails_after_the_timeout) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_against_a_silent_service(), testing::ExitedWithCode(0),
              "the credential store did not answer within 500 ms");
}

TEST_F(secret_commands, malformed_arguments_get_the_bridges_argument_errors) {
  // rows and texts belong together by index, so a new row needs its text at the same place.
  // Strings with a NUL are given their length, since a plain literal would end at it. The test has
  // no keyring check, so these errors must come before a Secret Service is needed.
  const std::pair<const char*, nlohmann::json> rows[] = {
      {"secret_set", {{"name", "x"}}},
      {"secret_set", {{"name", 1}, {"value", "v"}}},
      {"secret_get", nlohmann::json::object()},
      {"secret_delete", {{"name", ""}}},
      {"secret_set", {{"name", std::string("x\0y", 3)}, {"value", "v"}}},
      {"secret_set", {{"name", "x"}, {"value", std::string("v\0w", 3)}}},
      {"secret_get", {{"name", std::string("x\0", 2)}}},
      {"secret_delete", {{"name", std::string("\0", 1)}}},
  };
  const char* texts[] = {
      "invalid args `value` for command `secret_set`: missing required key value",
      "invalid args `name` for command `secret_set`: expected a string",
      "invalid args `name` for command `secret_get`: missing required key name",
      "invalid args `name` for command `secret_delete`: expected a non-empty string",
      "invalid args `name` for command `secret_set`: contains a NUL character",
      "invalid args `value` for command `secret_set`: contains a NUL character",
      "invalid args `name` for command `secret_get`: contains a NUL character",
      "invalid args `name` for command `secret_delete`: contains a NUL character",
  };
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(test::failure_text(run(rows[i].first, rows[i].second)), texts[i]);
}

}  // namespace
