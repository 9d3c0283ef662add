/*
 * Feeds hand-written JSON bodies to the process_image command and checks what comes back. A
 * success carries raw WebP bytes, while a failure carries its message as a JSON string, which
 * error_text unpacks. Most tests call the command or its argument parser directly; the last sends
 * several calls through the worker and compares order, thread and content.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "fixtures.hpp"
#include "image/image_arguments.hpp"
#include "image/process_image.hpp"

namespace lumivox::image {
namespace {

// Writes the bytes as the JSON number list the command reads: {1, 2} becomes "[1,2]" and no bytes
// become "[]".
std::string byte_list(const std::vector<std::uint8_t>& data) {
  std::string out = "[";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(data[i]);
  }
  return out + "]";
}

shell::request call_with(std::string body) {
  shell::request call;
  call.command = "process_image";
  call.body = std::move(body);
  return call;
}

// Throws when the body is not a JSON string, so callers first assert that the answer is a failure.
std::string error_text(const shell::answer& answer) {
  return nlohmann::json::parse(answer.body).get<std::string>();
}

struct argument_case {
  const char* name;
  std::string body;
  const char* argument;  // the argument the bridge error names
};

class argument_errors : public testing::TestWithParam<argument_case> {};

TEST_P(argument_errors, answer_the_bridge_error_naming_the_argument) {
  const auto& c = GetParam();
  const shell::answer answer = process_image_command(call_with(c.body));
  ASSERT_EQ(answer.type, shell::answer::kind::failure);
  const std::string text = error_text(answer);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // reason passed in is empty, which leaves the wording after the argument's name unchecked.
  EXPECT_EQ(text.rfind(shell::argument_error("process_image", c.argument, ""), 0), 0u) << text;
}

// The rows sit at the edges of what is accepted: 4294967296 is 2^32, one past the largest 32-bit
// value, and 256 is one past a byte. 512.0 is refused although it is whole. Where both arguments
// are bad, data must be the one named, even though maxDimension comes first in the text.
INSTANTIATE_TEST_SUITE_P(
    process_image_arguments, argument_errors,
    testing::Values(
        argument_case{"max_missing", R"({"data":[1,2,3]})", "maxDimension"},
        argument_case{"max_fraction", R"({"data":[1,2,3],"maxDimension":512.5})", "maxDimension"},
        argument_case{"max_whole_but_written_as_fraction", R"({"data":[1],"maxDimension":512.0})",
                      "maxDimension"},
        argument_case{"max_negative", R"({"data":[1,2,3],"maxDimension":-1})", "maxDimension"},
        argument_case{"max_text", R"({"data":[1,2,3],"maxDimension":"512"})", "maxDimension"},
        argument_case{"max_above_u32", R"({"data":[1],"maxDimension":4294967296})", "maxDimension"},
        argument_case{"max_null", R"({"data":[1],"maxDimension":null})", "maxDimension"},
        argument_case{"data_above_255", R"({"data":[1,256,3],"maxDimension":512})", "data"},
        argument_case{"data_negative", R"({"data":[1,-2],"maxDimension":512})", "data"},
        argument_case{"data_fraction", R"({"data":[1.5],"maxDimension":512})", "data"},
        argument_case{"data_text", R"({"data":"iVBORw0K","maxDimension":512})", "data"},
        argument_case{"data_nested", R"({"data":[[1]],"maxDimension":512})", "data"},
        argument_case{"data_missing", R"({"maxDimension":512})", "data"},
        argument_case{"data_checked_before_max", R"({"maxDimension":"x","data":[999]})", "data"},
        argument_case{"data_twice", R"({"data":[1],"data":[2],"maxDimension":1})", "data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(process_image_command, body_that_is_not_an_object_gets_the_bridges_own_text) {
  // The bodies are an array, an object cut short, plain text, and a complete object with text
  // after it, so reading must not stop at the closing brace.
  for (const char* body : {"[1,2]", "{\"data\":[1,2", "not json", "{\"data\":[1]} trailing"}) {
    const shell::answer answer = process_image_command(call_with(body));
    ASSERT_EQ(answer.type, shell::answer::kind::failure) << body;
    const std::string text = error_text(answer);
    EXPECT_NE(text.find("process_image"), std::string::npos) << text;
  }
}

TEST(process_image_command, reads_keys_in_any_order_with_whitespace_and_other_keys) {
  const auto png = fixtures::png(30, 20);
  const std::string list = byte_list(png);
  for (const std::string& body :
       {R"({"data":)" + list + R"(,"maxDimension":10})",
        "{ \"maxDimension\" : 10 ,\n \"extra\": {\"a\": [true, null, \"x\\\"\"]},\n \"data\" : " +
            list + " }",
        R"({"max\u0044imension":10,"data":)" + list + "}"}) {
    const shell::answer answer = process_image_command(call_with(body));
    ASSERT_EQ(answer.type, shell::answer::kind::bytes) << answer.body;
    // A WebP file starts with "RIFF", then four bytes of length, then "WEBP" at offset 8.
    EXPECT_EQ(answer.body.substr(0, 4), "RIFF");
    EXPECT_EQ(answer.body.substr(8, 4), "WEBP");
  }
}

// Covers both ends of a byte, 0 and 255, and the largest 32-bit maxDimension, with spaces, a
// newline and a tab between the numbers.
TEST(process_image_command, spaced_list_parses_to_the_same_bytes) {
  const auto parsed =
      parse_image_arguments("{\"data\": [ 0 , 255,\n17 ,\t200 ], \"maxDimension\": 4294967295}");
  const auto* args = std::get_if<image_arguments>(&parsed);
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->data, (std::vector<std::uint8_t>{0, 255, 17, 200}));
  EXPECT_EQ(args->max_dimension, 4294967295u);
}

TEST(process_image_command, image_failure_is_answered_as_its_text) {
  // An empty list is a valid argument, unlike a missing one, so the failure comes from the image
  // step and carries no argument error.
  const shell::answer answer =
      process_image_command(call_with(R"({"data":[],"maxDimension":512})"));
  ASSERT_EQ(answer.type, shell::answer::kind::failure);
  EXPECT_EQ(error_text(answer), "Image load error: The image format could not be determined");
}

TEST(process_image_worker, answers_on_the_worker_in_submission_order) {
  const std::string good =
      R"({"data":)" + byte_list(fixtures::png(64, 64)) + R"(,"maxDimension":16})";
  // A success, an image failure, an argument failure and the first body again: the last shows that
  // the worker carries on after failures.
  const std::vector<std::string> bodies = {good, R"({"data":[],"maxDimension":1})",
                                           R"({"data":[1]})", good};
  // These are declared outside the block because the callbacks hold references to them and must
  // not outlive them.
  std::mutex mutex;
  std::vector<std::pair<std::size_t, shell::answer>> replies;
  std::vector<std::thread::id> threads;
  std::promise<void> all_done;
  {
    process_image_worker worker;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      auto call = std::make_shared<shell::request>(call_with(bodies[i]));
      // The index is copied since the loop changes it; the rest is shared by reference and guarded
      // by the mutex.
      worker.submit(call, [&, i](shell::answer answer) {
        std::lock_guard lock(mutex);
        replies.emplace_back(i, std::move(answer));
        threads.push_back(std::this_thread::get_id());
        // True for the last reply only, as a promise may be set just once.
        if (replies.size() == bodies.size()) all_done.set_value();
      });
    }
    // The time limit turns a lost reply into a test failure instead of an endless wait.
    ASSERT_EQ(all_done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  ASSERT_EQ(replies.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Replies were stored as they arrived, so matching indexes prove the order of submission was
    // kept.
    EXPECT_EQ(replies[i].first, i);
    EXPECT_NE(threads[i], std::this_thread::get_id());
  }
  EXPECT_EQ(replies[0].second.type, shell::answer::kind::bytes);
  EXPECT_EQ(error_text(replies[1].second),
            "Image load error: The image format could not be determined");
  EXPECT_EQ(replies[2].second.type, shell::answer::kind::failure);
  EXPECT_EQ(replies[3].second.body, replies[0].second.body);
}

}  // namespace
}  // namespace lumivox::image
