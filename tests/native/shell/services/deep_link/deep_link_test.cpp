#include <gtest/gtest.h>

#include "app_config.hpp"
#include "host/second_instance.hpp"
#include "shell/core/bridge_protocol.hpp"
#include "shell/core/dispatcher.hpp"
#include "shell/core/events.hpp"
#include "shell/services/deep_link/deep_link_service.hpp"

namespace {

using namespace lumivox::shell;

struct deep_link_fixture : testing::Test {
  std::shared_ptr<dispatcher> bridge =
      std::make_shared<dispatcher>(std::make_shared<const permission_table>(
          permission_table::parse(lumivox::config::permissions_json)));
  std::shared_ptr<event_hub> events = std::make_shared<event_hub>();
  deep_link_service service{{"lumivox"}, events};
  std::vector<nlohmann::json> delivered;

  void SetUp() override {
    events->register_commands(*bridge);
    service.register_commands(*bridge);
    events->set_delivery([this](const std::string& message) {
      delivered.push_back(nlohmann::json::parse(message));
    });
    call("plugin:event|listen", R"({"event":"deep-link://new-url"})");
  }

  nlohmann::json call(const std::string& command, const std::string& body = "{}") {
    auto parsed = bridge_protocol::parse({command, std::nullopt, "application/json", body});
    std::optional<answer> result;
    bridge->dispatch(std::get<std::shared_ptr<request>>(parsed),
                     [&](answer a) { result = std::move(a); });
    EXPECT_TRUE(result && result->ok()) << command;
    return result ? nlohmann::json::parse(result->body) : nlohmann::json();
  }
};

const std::string program = "/usr/bin/lumivox";
const std::string character_url = "lumivox://import/character/abcdefgh12";

struct rule_case {
  std::string what;
  std::vector<std::string> arguments;
  std::optional<std::string> url;
};

const rule_case rule_cases[] = {
    {"one URL", {program, character_url}, character_url},
    {"one URL in capitals",
     {program, "LUMIVOX://import/lore/abcdefgh12"},
     "lumivox://import/lore/abcdefgh12"},
    {"no argument", {program}, std::nullopt},
    {"two URLs", {program, character_url, character_url}, std::nullopt},
    {"a file path", {program, "/home/user/character.rpkg"}, std::nullopt},
    {"another scheme", {program, "https://example.org/import/character/abcdefgh12"}, std::nullopt},
    {"a URL that does not parse", {program, "lumivox://bad host/x"}, std::nullopt},
    {"nothing at all", {}, std::nullopt},
};

TEST_F(deep_link_fixture, second_launch_arguments_follow_the_rule) {
  for (const auto& [what, arguments, url] : rule_cases) {
    delivered.clear();
    lumivox::host::on_second_instance(service, {.arguments = arguments, .working_folder = "/tmp"});
    if (url) {
      ASSERT_EQ(delivered.size(), 1u) << what;
      EXPECT_EQ(delivered[0],
                (nlohmann::json{{"event", "deep-link://new-url"}, {"payload", {*url}}}))
          << what;
      EXPECT_EQ(call("plugin:deep-link|get_current"), nlohmann::json::array({*url})) << what;
    } else {
      EXPECT_TRUE(delivered.empty()) << what;
    }
  }
}

TEST_F(deep_link_fixture, second_launch_that_does_not_count_keeps_the_current_url) {
  service.set_launch_arguments({program, character_url});
  lumivox::host::on_second_instance(service, {.arguments = {program}, .working_folder = "/"});
  lumivox::host::on_second_instance(service,
                                    {.arguments = {program, "/tmp/x"}, .working_folder = "/"});
  EXPECT_EQ(call("plugin:deep-link|get_current"), nlohmann::json::array({character_url}));
  EXPECT_TRUE(delivered.empty());
}

TEST_F(deep_link_fixture, launch_url_is_answered_by_get_current_without_an_event) {
  for (const auto& [what, arguments, url] : rule_cases) {
    service.set_launch_arguments(arguments);
    const auto expected = url ? nlohmann::json::array({*url}) : nlohmann::json(nullptr);
    EXPECT_EQ(call("plugin:deep-link|get_current"), expected) << what;
  }
  EXPECT_TRUE(delivered.empty());
}

TEST_F(deep_link_fixture, url_text_reaches_the_page_as_data) {
  const std::string awkward = "lumivox://import/character/a'b\");alert(1)//";
  lumivox::host::on_second_instance(service,
                                    {.arguments = {program, awkward}, .working_folder = "/"});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0]["payload"][0], "lumivox://import/character/a'b%22);alert(1)//");
}

}  // namespace
