#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "fixtures.hpp"
#include "image/process_image.hpp"
#include "shell/core/bridge_protocol.hpp"

namespace lumivox::image {
namespace {

std::string as_text(const std::vector<std::uint8_t>& data) { return {data.begin(), data.end()}; }

// A call as the page sends it: the image as the raw body, the other arguments in the header.
shell::request raw_call(std::string body, std::string args_header) {
  shell::bridge_protocol::incoming incoming;
  incoming.command = "process_image";
  incoming.args = std::move(args_header);
  incoming.content_type = std::string(shell::bridge_protocol::raw_content_type);
  incoming.body = std::move(body);
  auto parsed = shell::bridge_protocol::parse(std::move(incoming));
  return *std::get<std::shared_ptr<shell::request>>(parsed);
}

shell::request raw_call(std::string body, std::uint32_t max_dimension) {
  return raw_call(std::move(body), R"({"maxDimension":)" + std::to_string(max_dimension) + "}");
}

std::string error_text(const shell::answer& answer) {
  return nlohmann::json::parse(answer.body).get<std::string>();
}

struct argument_case {
  const char* name;
  const char* args_header;
  std::string expected;
};

class argument_errors : public testing::TestWithParam<argument_case> {};

TEST_P(argument_errors, answer_the_bridge_error_naming_the_argument) {
  const auto& c = GetParam();
  const shell::answer answer =
      process_image_command(raw_call(as_text(fixtures::png(8, 8)), c.args_header));
  ASSERT_EQ(answer.type, shell::answer::kind::failure);
  EXPECT_EQ(error_text(answer), c.expected);
}

const std::string max_error = shell::argument_error("process_image", "maxDimension",
                                                    "expected a whole number from 0 to 4294967295");

INSTANTIATE_TEST_SUITE_P(
    process_image_arguments, argument_errors,
    testing::Values(
        argument_case{"max_missing", "{}",
                      shell::argument_error("process_image", "maxDimension",
                                            "missing required key maxDimension")},
        argument_case{"max_fraction", R"({"maxDimension":512.5})", max_error},
        argument_case{"max_whole_but_written_as_fraction", R"({"maxDimension":512.0})", max_error},
        argument_case{"max_negative", R"({"maxDimension":-1})", max_error},
        argument_case{"max_text", R"({"maxDimension":"512"})", max_error},
        argument_case{"max_above_u32", R"({"maxDimension":4294967296})", max_error},
        argument_case{"max_null", R"({"maxDimension":null})", max_error},
        argument_case{"max_percent_encoded_text", "%7B%22maxDimension%22%3A%22x%22%7D", max_error}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(process_image_command, image_sent_inside_json_arguments_is_refused_without_decoding) {
  shell::request call;
  call.command = "process_image";
  call.body = R"({"data":[137,80,78,71],"maxDimension":512})";
  const shell::answer answer = process_image_command(call);
  ASSERT_EQ(answer.type, shell::answer::kind::failure);
  EXPECT_EQ(error_text(answer),
            shell::argument_error("process_image", "data",
                                  "expected the image file's bytes as the request body"));
}

TEST(process_image_command, arguments_header_that_is_not_an_object_is_refused_by_the_bridge) {
  for (const char* header : {"[512]", "%7B%22maxDimension%22", "not json"}) {
    shell::bridge_protocol::incoming incoming;
    incoming.command = "process_image";
    incoming.args = header;
    incoming.content_type = std::string(shell::bridge_protocol::raw_content_type);
    const auto parsed = shell::bridge_protocol::parse(std::move(incoming));
    const auto* text = std::get_if<std::string>(&parsed);
    ASSERT_NE(text, nullptr) << header;
    EXPECT_NE(text->find("process_image"), std::string::npos) << *text;
  }
}

TEST(process_image_command, answers_webp_bytes_for_raw_image_bytes_with_extra_arguments) {
  const auto png = as_text(fixtures::png(30, 20));
  for (const char* header : {R"({"maxDimension":10})", R"({"extra":[true],"maxDimension":10})",
                             "%7B%22maxDimension%22%3A%2010%7D"}) {
    const shell::answer answer = process_image_command(raw_call(png, header));
    ASSERT_EQ(answer.type, shell::answer::kind::bytes) << answer.body;
    EXPECT_EQ(answer.body.substr(0, 4), "RIFF");
    EXPECT_EQ(answer.body.substr(8, 4), "WEBP");
  }
}

TEST(process_image_command, largest_u32_is_accepted_and_leaves_the_image_unscaled) {
  const shell::answer answer =
      process_image_command(raw_call(as_text(fixtures::png(30, 20)), 4294967295u));
  ASSERT_EQ(answer.type, shell::answer::kind::bytes) << answer.body;
  const auto expected = process_image(fixtures::png(30, 20), 4294967295u);
  EXPECT_EQ(answer.body, std::string(expected.webp.begin(), expected.webp.end()));
}

TEST(process_image_command, image_failure_is_answered_as_its_text) {
  const shell::answer answer = process_image_command(raw_call("", 512));
  ASSERT_EQ(answer.type, shell::answer::kind::failure);
  EXPECT_EQ(error_text(answer), "Image load error: The image format could not be determined");
}

TEST(process_image_worker, answers_on_the_worker_in_submission_order) {
  const auto good = raw_call(as_text(fixtures::png(64, 64)), 16);
  const std::vector<shell::request> calls = {good, raw_call("", 1), raw_call("\x01", "{}"), good};
  std::mutex mutex;
  std::vector<std::pair<std::size_t, shell::answer>> replies;
  std::vector<std::thread::id> threads;
  std::promise<void> all_done;
  {
    process_image_worker worker;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      auto call = std::make_shared<shell::request>(calls[i]);
      worker.submit(call, [&, i](shell::answer answer) {
        std::lock_guard lock(mutex);
        replies.emplace_back(i, std::move(answer));
        threads.push_back(std::this_thread::get_id());
        if (replies.size() == calls.size()) all_done.set_value();
      });
    }
    ASSERT_EQ(all_done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  ASSERT_EQ(replies.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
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
