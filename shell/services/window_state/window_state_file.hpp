#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumivox::shell {

// Size and position are those of the window when it was neither maximized nor full screen, so
// leaving either state returns to them.
struct window_state {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const window_state&) const = default;
};

struct screen_area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What of a saved state is applied to the new window.
struct restore_plan {
  std::optional<std::pair<int, int>> size;
  std::optional<std::pair<int, int>> position;
  bool maximized = false;
  bool fullscreen = false;
};

// The state saved for window `label`; nullopt when the file is missing, unreadable or corrupt.
std::optional<window_state> load_window_state(const std::filesystem::path& file,
                                              const std::string& label);

// Replaces the entry of `label`, keeping the others, through a temporary file so a crash never
// leaves half a file. Returns false when the file cannot be written.
bool save_window_state(const std::filesystem::path& file, const std::string& label,
                       const window_state& state);

// A state that would hide the window is not restored: the window stays visible and decorated,
// and a position off every monitor is dropped (the system places the window instead). The size
// is limited to the monitor the window lands on.
restore_plan plan_restore(const window_state& state, const std::vector<screen_area>& monitors);

}  // namespace lumivox::shell
