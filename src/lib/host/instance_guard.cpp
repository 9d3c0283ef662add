/*
 * Packs the launch arguments and working folder into a message, then becomes the single instance
 * or hands that message over.
 */
#include "instance_guard.hpp"

#include <filesystem>

#include "app_config.hpp"
#include "shell/services/single_instance/runtime_folder.hpp"

namespace lumivox::host {

std::unique_ptr<shell::single_instance> take_single_instance(
    const std::vector<std::string>& arguments) {
  // A working folder that cannot be read is sent as an empty path instead of throwing.
  std::error_code unknown;
  shell::handover_message launch{.arguments = arguments,
                                 .working_folder = std::filesystem::current_path(unknown).string()};
  return shell::single_instance::acquire_or_hand_over(
      shell::instance_runtime_folder(config::identifier), launch);
}

}  // namespace lumivox::host
