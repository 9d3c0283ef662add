// Any bytes as the window-state file. A state that loads holds exactly the file's numbers and
// flags; saving another window's state keeps it; the restore plan keeps the saved flags and never
// makes the window larger or moves it elsewhere.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/services/window_state/window_state_file.hpp"

namespace {

using namespace lumivox::shell;

const std::filesystem::path& state_file() {
  static const auto file = [] {
    auto made = std::filesystem::temp_directory_path() /
                ("lumivox-window-state-fuzz-" + std::to_string(getpid()) + ".json");
    std::atexit([] { std::filesystem::remove(state_file()); });
    return made;
  }();
  return file;
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The state as the file's own JSON gives it, for comparison with what was loaded.
bool same_as_file(const window_state& state, const nlohmann::json& entry) {
  const auto number = [&](const char* key, int value) {
    const auto& field = entry.at(key);
    // Compared as written: the library's own comparison would wrap a large unsigned number.
    if (field.is_number_unsigned())
      return value >= 0 && field.get<std::uint64_t>() == static_cast<std::uint64_t>(value);
    return field.is_number_integer() && field.get<std::int64_t>() == value;
  };
  const auto flag = [&](const char* key, bool value) { return entry.at(key) == value; };
  return number("width", state.width) && number("height", state.height) && number("x", state.x) &&
         number("y", state.y) && flag("maximized", state.maximized) &&
         flag("visible", state.visible) && flag("decorated", state.decorated) &&
         flag("fullscreen", state.fullscreen);
}

// Monitors from the state itself, so the plan's limits are tried against nearby numbers.
std::vector<screen_area> monitors_near(const window_state& state) {
  return {{state.x, state.y, std::max(1, state.width / 2), std::max(1, state.height / 2)},
          {state.x + state.width, state.y, 1, 1},
          {0, 0, 1920, 1080}};
}

void check_plan(const window_state& state) {
  for (const auto& monitors : {monitors_near(state), std::vector<screen_area>{}}) {
    const auto plan = plan_restore(state, monitors);
    if (plan.size) {
      if (plan.size->first <= 0 || plan.size->second <= 0) std::abort();
      if (plan.size->first > state.width || plan.size->second > state.height) std::abort();
    }
    if (plan.position && *plan.position != std::pair(state.x, state.y)) std::abort();
    if (plan.maximized != state.maximized || plan.fullscreen != state.fullscreen) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto& file = state_file();
  write_file(file, bytes);

  const auto loaded = load_window_state(file, "main");
  if (loaded) {
    const auto document = nlohmann::json::parse(bytes);
    if (!same_as_file(*loaded, document.at("main"))) std::abort();
    check_plan(*loaded);
  }

  const window_state other{640, 480, -20, 30, true, false, true, false};
  if (!save_window_state(file, "other", other)) std::abort();
  if (load_window_state(file, "other") != other) std::abort();
  if (load_window_state(file, "main") != loaded) std::abort();
  return 0;
}
