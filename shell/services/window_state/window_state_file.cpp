/*
 * Stores window states in one JSON object keyed by window label, and works out which parts of a
 * state suit the monitors present. Loading takes an entry whole or not at all: one missing,
 * mistyped or out-of-range field gives nullopt. Saving reads the document back first so that other
 * labels survive. plan_restore touches no file and depends only on its arguments.
 */
#include "window_state_file.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace lumivox::shell {

namespace {

// Larger than any screen; a bigger saved size is taken as corrupt.
constexpr int largest_side = 1 << 15;

// Returns either an object or null. Parsing runs with exceptions off, so malformed text gives a
// discarded value, which fails the object test just as an array or a number does.
nlohmann::json read_document(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  auto document = nlohmann::json::parse(text.str(), nullptr, false);
  return document.is_object() ? document : nullptr;
}

// Types are matched strictly: 800 is accepted for an int, 800.0 and "800" are not. `out` is
// written only on success.
template <typename value>
bool read_field(const nlohmann::json& entry, const char* name, value& out) {
  const auto found = entry.find(name);
  if (found == entry.end()) return false;
  if constexpr (std::is_same_v<value, bool>) {
    if (!found->is_boolean()) return false;
  } else {
    if (!found->is_number_integer()) return false;
    // A number past the signed range would wrap to a small one when read as signed.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > largest_side) return false;
    const auto number = found->get<std::int64_t>();
    // The same range serves positions, so negative values pass, as a monitor left of the main one
    // needs. A zero or negative size passes too and is dealt with in plan_restore.
    if (number < -largest_side || number > largest_side) return false;
  }
  out = found->get<value>();
  return true;
}

}  // namespace

std::optional<window_state> load_window_state(const std::filesystem::path& file,
                                              const std::string& label) {
  const auto document = read_document(file);
  if (!document.is_object() || !document.contains(label) || !document[label].is_object())
    return std::nullopt;
  const auto& entry = document[label];
  window_state state;
  if (!read_field(entry, "width", state.width) || !read_field(entry, "height", state.height) ||
      !read_field(entry, "x", state.x) || !read_field(entry, "y", state.y) ||
      !read_field(entry, "maximized", state.maximized) ||
      !read_field(entry, "visible", state.visible) ||
      !read_field(entry, "decorated", state.decorated) ||
      !read_field(entry, "fullscreen", state.fullscreen))
    return std::nullopt;
  return state;
}

bool save_window_state(const std::filesystem::path& file, const std::string& label,
                       const window_state& state) {
  auto document = read_document(file);
  // A missing or corrupt document is replaced by a new one instead of blocking the save.
  if (!document.is_object()) document = nlohmann::json::object();
  document[label] = {{"width", state.width},
                     {"height", state.height},
                     {"x", state.x},
                     {"y", state.y},
                     {"maximized", state.maximized},
                     {"visible", state.visible},
                     {"decorated", state.decorated},
                     {"fullscreen", state.fullscreen}};
  std::error_code error;
  // A failure here needs no check of its own: without the folder the stream below does not open,
  // and the flush reports it. `error` is set anew by the rename.
  std::filesystem::create_directories(file.parent_path(), error);
  auto temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << document.dump();
    if (!out.flush()) return false;
  }
  // The inner block has closed the stream by now, so the complete text takes over the name. The
  // temporary file sits in the same folder, which keeps the rename within one file system.
  std::filesystem::rename(temporary, file, error);
  return !error;
}

// On a single 1920 x 1080 monitor at 0,0, a saved 3000 x 900 at 100,50 keeps its position and gets
// size 1920 x 900. At x 5000 the position is dropped but the size is still limited. With no
// monitors the size stays as saved and no position is set.
restore_plan plan_restore(const window_state& state, const std::vector<screen_area>& monitors) {
  restore_plan plan;
  // Counted as at least one pixel for the overlap test: with width 0 at x 0, a monitor starting at
  // 0 would be missed, since 0 < 0 is false.
  const int width = std::max(state.width, 1);
  const int height = std::max(state.height, 1);
  // The monitor the window lands on: the first it overlaps, else the first, where the system
  // places it.
  const screen_area* landing = monitors.empty() ? nullptr : &monitors.front();
  for (const auto& monitor : monitors) {
    // Touching edges do not overlap: on a monitor spanning 0 to 1920, x 1919 still counts and x
    // 1920 does not. One shared pixel is enough.
    const bool overlaps = state.x < monitor.x + monitor.width && monitor.x < state.x + width &&
                          state.y < monitor.y + monitor.height && monitor.y < state.y + height;
    if (overlaps) {
      plan.position = {state.x, state.y};
      landing = &monitor;
      break;
    }
  }
  // No larger than that monitor: a page-written state of 32767 x 32767 would otherwise ask the
  // renderer for a surface it cannot make, at every start.
  if (state.width > 0 && state.height > 0)
    plan.size = {landing ? std::min(state.width, landing->width) : state.width,
                 landing ? std::min(state.height, landing->height) : state.height};
  plan.maximized = state.maximized;
  plan.fullscreen = state.fullscreen;
  return plan;
}

}  // namespace lumivox::shell
