/*
 * Resolves the application's data folder and logs the path of data.db inside it; a standard
 * exception on the way becomes a warning in the same log.
 */
#include "setup_hook.hpp"

#include <exception>
#include <string>

#include "app_config.hpp"
#include "shell/core/app_paths.hpp"

namespace lumivox::host {

void setup_hook(shell::log_service& log) {
  try {
    const auto folder = shell::app_paths::resolve(config::identifier).data;
    log.write(shell::log_level::info, "Database path: " + (folder / "data.db").string());
  } catch (const std::exception& error) {
    log.write(shell::log_level::warn,
              std::string("Could not resolve database path: ") + error.what());
  }
}

}  // namespace lumivox::host
