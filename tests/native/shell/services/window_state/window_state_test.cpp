#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "shell/services/window_state/window_state_file.hpp"

namespace {

using namespace lumivox::shell;
namespace fs = std::filesystem;

struct window_state_fixture : testing::Test {
  fs::path folder =
      fs::temp_directory_path() / ("lumivox-window-state-" + std::to_string(::getpid()) + "-" +
                                   testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = folder / "com.lumivox.Lumivox" / ".window-state.json";

  void SetUp() override { fs::remove_all(folder); }
  void TearDown() override { fs::remove_all(folder); }

  void write(const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
};

TEST_F(window_state_fixture, saved_state_reads_back_and_other_windows_are_kept) {
  const window_state state{.width = 1024,
                           .height = 700,
                           .x = -20,
                           .y = 40,
                           .maximized = true,
                           .visible = true,
                           .decorated = true,
                           .fullscreen = false};
  write(R"({"other":{"kept":1}})");
  ASSERT_TRUE(save_window_state(file, "main", state));
  EXPECT_EQ(load_window_state(file, "main"), state);
  std::ifstream in(file);
  const auto document = nlohmann::json::parse(in);
  EXPECT_EQ(document["other"]["kept"], 1);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(window_state_fixture, missing_or_corrupt_files_are_ignored) {
  EXPECT_EQ(load_window_state(file, "main"), std::nullopt);
  const std::string bad_files[] = {
      "",
      "{",
      "[]",
      R"({"main":5})",
      R"({"main":{"width":800}})",
      R"({"main":{"width":"800","height":600,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
      R"({"main":{"width":800,"height":600,"x":0,"y":0,"maximized":0,"visible":true,"decorated":true,"fullscreen":false}})",
      R"({"main":{"width":99999999,"height":600,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
      // Past the signed range: read as signed these wrapped to -1 and -1000 and were taken.
      R"({"main":{"width":18446744073709551615,"height":600,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
      R"({"main":{"width":800,"height":600,"x":18446744073709550616,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
  };
  for (const auto& text : bad_files) {
    write(text);
    EXPECT_EQ(load_window_state(file, "main"), std::nullopt) << text;
  }
  // A corrupt file is replaced by a good one on the next save.
  ASSERT_TRUE(save_window_state(file, "main", {.width = 640, .height = 480}));
  EXPECT_EQ(load_window_state(file, "main")->width, 640);
}

TEST(window_state_plan, a_state_that_would_hide_the_window_is_not_restored) {
  const std::vector<screen_area> screens = {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
  struct plan_case {
    std::string what;
    window_state state;
    std::optional<std::pair<int, int>> size;
    std::optional<std::pair<int, int>> position;
  };
  const plan_case cases[] = {
      {"on the first monitor",
       {.width = 700, .height = 500, .x = 10, .y = 20},
       {{700, 500}},
       {{10, 20}}},
      {"on the second monitor",
       {.width = 700, .height = 500, .x = 2000, .y = 100},
       {{700, 500}},
       {{2000, 100}}},
      {"partly off screen",
       {.width = 700, .height = 500, .x = -600, .y = -400},
       {{700, 500}},
       {{-600, -400}}},
      {"off every monitor",
       {.width = 700, .height = 500, .x = 5000, .y = 5000},
       {{700, 500}},
       std::nullopt},
      {"left of every monitor",
       {.width = 700, .height = 500, .x = -700, .y = 0},
       {{700, 500}},
       std::nullopt},
      {"no size", {.width = 0, .height = 0, .x = 10, .y = 10}, std::nullopt, {{10, 10}}},
      // A size the page wrote, larger than any monitor, is cut to the one the window lands on.
      {"larger than its monitor",
       {.width = 32767, .height = 32767, .x = 0, .y = 0},
       {{1280, 800}},
       {{0, 0}}},
      {"larger than the second monitor",
       {.width = 32767, .height = 32767, .x = 2000, .y = 100},
       {{1920, 1080}},
       {{2000, 100}}},
      {"larger and off every monitor",
       {.width = 32767, .height = 600, .x = 90000, .y = 90000},
       {{1280, 600}},
       std::nullopt},
  };
  for (const auto& [what, state, size, position] : cases) {
    const auto plan = plan_restore(state, screens);
    EXPECT_EQ(plan.size, size) << what;
    EXPECT_EQ(plan.position, position) << what;
  }
  const auto hidden = plan_restore({.width = 700,
                                    .height = 500,
                                    .maximized = true,
                                    .visible = false,
                                    .decorated = false,
                                    .fullscreen = true},
                                   screens);
  EXPECT_TRUE(hidden.maximized);
  EXPECT_TRUE(hidden.fullscreen);
  EXPECT_EQ(hidden.size, (std::pair{700, 500}));
}

}  // namespace
