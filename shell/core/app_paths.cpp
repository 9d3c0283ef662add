/*
 * Works out folder paths from environment variables alone; it neither creates the folders nor
 * checks that they exist.
 */
#include "app_paths.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace lumivox::shell {

namespace {

std::filesystem::path xdg_base(const char* variable, const char* home_relative) {
  // The XDG rules ignore relative values.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  // HOME is read only when the variable is unset or relative, so a missing HOME does no harm while
  // all three XDG variables are absolute.
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/')
    throw std::runtime_error(std::string("neither ") + variable + " nor HOME names a folder");
  return std::filesystem::path(home) / home_relative;
}

}  // namespace

app_paths app_paths::resolve(std::string_view identifier) {
  const std::filesystem::path id(identifier);
  app_paths paths;
  paths.config = xdg_base("XDG_CONFIG_HOME", ".config") / id;
  paths.data = xdg_base("XDG_DATA_HOME", ".local/share") / id;
  paths.local_data = paths.data;
  paths.cache = xdg_base("XDG_CACHE_HOME", ".cache") / id;
  paths.log = paths.local_data / "logs";
  return paths;
}

}  // namespace lumivox::shell
