#pragma once

#include <filesystem>
#include <string>

namespace lumivox::shell {

struct window_settings {
  std::string label;
  std::string title;
  int width = 800;
  int height = 600;
  std::string icon_png;  // the 32-pixel window icon as PNG bytes
  // Window-state keeper: restored when the window is created, written when the loop ends.
  // Empty: no keeper.
  std::filesystem::path state_file;
};

}  // namespace lumivox::shell
