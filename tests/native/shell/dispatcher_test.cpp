/*
 * Sends commands through the dispatcher and checks the answers, with image data given as a JSON
 * list of numbers inside the arguments. Most calls go through the protocol parser first, but those
 * for the image worker build their request directly and wait on a future. Service commands must
 * pass the permission table before their handler runs, whereas own commands skip it. The last
 * tests leave the dispatcher out and check how calls are parsed and answers rendered.
 */
#include "shell/core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "app_config.hpp"
#include "host/command_handler.hpp"
#include "shell/core/bridge_protocol.hpp"

namespace {

using namespace lumivox::shell;

// The dispatcher is created anew for each test, so a handler's references to a test's local
// variables are not reused by a later one.
struct bridge_fixture : testing::Test {
  std::shared_ptr<dispatcher> bridge =
      std::make_shared<dispatcher>(std::make_shared<const permission_table>(
          permission_table::parse(lumivox::config::permissions_json)));

  // Parses the text as a JSON call and expects the answer during dispatch itself. If none came,
  // the check fails and a substitute error is returned, so the test goes on without reading an
  // empty optional.
  answer call(const std::string& command, const std::string& body = "{}") {
    auto parsed = bridge_protocol::parse({command, std::nullopt, "application/json", body});
    if (auto* failure = std::get_if<std::string>(&parsed)) return answer::error(*failure);
    std::optional<answer> result;
    bridge->dispatch(std::get<std::shared_ptr<request>>(parsed),
                     [&](answer a) { result = std::move(a); });
    EXPECT_TRUE(result.has_value()) << "no answer for " << command;
    return result.value_or(answer::error("no answer"));
  }
};

TEST_F(bridge_fixture, service_commands_pass_the_table_before_they_run) {
  // Counts runs of either handler: the permitted select adds one, and set_size must add none
  // because the table refuses it first.
  int runs = 0;
  bridge->add_service_command("plugin:sql|select", [&](const auto&, reply done) {
    ++runs;
    done(answer::json(nlohmann::json::array()));
  });
  bridge->add_service_command("plugin:window|set_size", [&](const auto&, reply done) {
    ++runs;
    done(answer::null());
  });
  EXPECT_EQ(call("plugin:sql|select").body, "[]");
  const auto refused = call("plugin:window|set_size");
  EXPECT_EQ(refused.type, answer::kind::failure);
  EXPECT_EQ(refused.body, R"("Command plugin:window|set_size not allowed by ACL")");
  EXPECT_EQ(runs, 1);
}

TEST_F(bridge_fixture, granted_commands_without_a_service_say_they_are_not_supported) {
  // Being granted is not enough to run: with no handler registered, the name passes the table and
  // then gets its own text.
  const auto result = call("plugin:tray|new");
  EXPECT_EQ(result.body, R"("Command plugin:tray|new is not supported")");
}

TEST_F(bridge_fixture, own_commands_skip_the_table_and_unknown_names_are_not_found) {
  lumivox::host::install_command_handler(*bridge);
  setenv("GDK_BACKEND", "wayland", 1);
  EXPECT_EQ(call("get_display").body, R"("wayland")");
  // An empty value counts as set and is returned as it is; only unreadable bytes or a missing
  // variable become "unknown".
  setenv("GDK_BACKEND", "", 1);
  EXPECT_EQ(call("get_display").body, R"("")");
  setenv("GDK_BACKEND", "\xff\xfe", 1);
  EXPECT_EQ(call("get_display").body, R"("unknown")");
  unsetenv("GDK_BACKEND");
  EXPECT_EQ(call("get_display").body, R"("unknown")");
  EXPECT_EQ(call("Get_Display").body, R"("command Get_Display not found")");
}

// Answers arrive from the image worker's thread; wait for them.
answer call_and_wait(dispatcher& bridge, const std::string& command, const std::string& body) {
  // Fills in the request by hand without the parser, so only command and body are set and the
  // other fields keep their defaults.
  auto call = std::make_shared<request>();
  call->command = command;
  call->body = body;
  std::promise<answer> promise;
  auto future = promise.get_future();
  // The answer may be set from another thread. The promise stays alive because get does not return
  // before that has happened.
  bridge.dispatch(call, [&promise](answer a) { promise.set_value(std::move(a)); });
  return future.get();
}

// A 1x1 QOI image: header, one RGBA pixel, end marker.
std::string one_pixel_qoi() {
  const unsigned char bytes[] = {'q',  'o', 'i', 'f', 0,   0, 0, 1, 0, 0, 0, 1, 4, 0,
                                 0xff, 10,  20,  30,  255, 0, 0, 0, 0, 0, 0, 0, 1};
  std::string out = "[";
  // Writes each byte as a decimal number, with a comma before all but the first, so the list
  // starts "[113,111,105,102" for "qoif".
  for (std::size_t i = 0; i < sizeof bytes; ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
  return out + "]";
}

TEST_F(bridge_fixture, process_image_answers_webp_bytes_and_argument_errors_as_text) {
  lumivox::host::install_command_handler(*bridge);
  // The list is inserted unquoted, so it becomes a JSON array and not a string.
  const auto webp = call_and_wait(*bridge, "process_image",
                                  R"({"data":)" + one_pixel_qoi() + R"(,"maxDimension":512})");
  ASSERT_EQ(webp.type, answer::kind::bytes) << webp.body;
  // The tag at 0 and the form type at 8 identify WebP; the four bytes between them hold the size
  // and are not compared.
  EXPECT_EQ(webp.body.substr(0, 4), "RIFF");
  EXPECT_EQ(webp.body.substr(8, 4), "WEBP");

  // The two numbers are no image either, yet the text must name the missing argument, so arguments
  // are checked before the data is decoded.
  const auto missing = call_and_wait(*bridge, "process_image", R"({"data":[1,2]})");
  EXPECT_EQ(missing.type, answer::kind::failure);
  EXPECT_NE(missing.body.find("maxDimension"), std::string::npos);
  const auto undetermined =
      call_and_wait(*bridge, "process_image", R"({"data":[1,2,3],"maxDimension":5})");
  EXPECT_EQ(undetermined.type, answer::kind::failure);
  EXPECT_EQ(call("Process_Image").body, R"("command Process_Image not found")");
}

TEST_F(bridge_fixture, a_handler_that_throws_still_answers_once) {
  // The reply is dropped unused and args() throws on a list, so the one answer has to come from
  // the dispatcher's own handling of the exception.
  bridge->add_own_command("explode",
                          [](const std::shared_ptr<request>& r, reply) { (void)r->args(); });
  const auto result = call("explode", "[1,2]");
  EXPECT_EQ(result.type, answer::kind::failure);
  EXPECT_NE(result.body.find("must be a JSON object"), std::string::npos);
}

TEST(bridge_protocol, raw_bodies_take_their_arguments_from_the_header) {
  // "%3A" and "%7C" decode to the colon and bar of the command name. The body is not decoded, and
  // its length of 3 is given so that the leading zero byte is kept.
  auto parsed =
      bridge_protocol::parse({"plugin%3Afs%7Cwrite_file", "%7B%22path%22%3A%22%2Ftmp%2Fx%22%7D",
                              "application/octet-stream", std::string("\0\x01\x02", 3)});
  const auto& call = *std::get<std::shared_ptr<request>>(parsed);
  EXPECT_EQ(call.command, "plugin:fs|write_file");
  EXPECT_EQ(call.args()["path"], "/tmp/x");
  EXPECT_EQ(call.body, std::string("\0\x01\x02", 3));
}

TEST(bridge_protocol, malformed_calls_are_refused_with_a_text) {
  // Both a missing command and an unreadable argument header give the string alternative, so no
  // request exists to dispatch.
  EXPECT_TRUE(std::holds_alternative<std::string>(
      bridge_protocol::parse({std::nullopt, std::nullopt, "", ""})));
  EXPECT_TRUE(std::holds_alternative<std::string>(bridge_protocol::parse(
      {"plugin:fs|write_file", "not-json", "application/octet-stream", ""})));
}

TEST(bridge_protocol, answers_map_to_status_and_type) {
  EXPECT_EQ(bridge_protocol::render(answer::json(1)).status, 200);
  EXPECT_EQ(bridge_protocol::render(answer::bytes(std::string("RIFF"))).content_type,
            "application/octet-stream");
  // Failures use status 400, and their body is a quoted JSON string, so the page can parse it like
  // any other JSON answer.
  const auto failure = bridge_protocol::render(answer::error("forbidden path: /x"));
  EXPECT_EQ(failure.status, 400);
  EXPECT_EQ(failure.body, R"("forbidden path: /x")");
}

}  // namespace
