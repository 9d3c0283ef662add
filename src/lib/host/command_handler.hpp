#pragma once

#include "shell/core/dispatcher.hpp"

namespace lumivox::host {

// The host's own commands, outside the permission table: "process_image" and "get_display",
// matched whole and case-sensitively. Returns false, answering nothing, for any other name.
bool handle_invoke(const std::shared_ptr<shell::request>& call, shell::reply& done);

void install_command_handler(shell::dispatcher& bridge);

}  // namespace lumivox::host
