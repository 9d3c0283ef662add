#pragma once

#include <filesystem>
#include <string_view>

namespace lumivox::shell {

// The application's own folders, named by the identifier, resolved from the XDG variables.
// Roaming data and local data are the same folder on Linux; logs live in "logs" inside it.
struct app_paths {
  std::filesystem::path config;
  std::filesystem::path data;
  std::filesystem::path local_data;
  std::filesystem::path cache;
  std::filesystem::path log;

  // Throws std::runtime_error when neither the XDG variable nor HOME names a folder.
  static app_paths resolve(std::string_view identifier);
};

}  // namespace lumivox::shell
