#pragma once

#include "service_settings.hpp"
#include "shell/core/dispatcher.hpp"

namespace lumivox::host {

// The host's own commands, outside the permission table: "process_image", the same image sent
// in pieces ("process_image_start", "process_image_part", "process_image_end") and
// "get_display", matched whole and case-sensitively. Returns false, answering nothing, for any
// other name.
bool handle_invoke(const std::shared_ptr<shell::request>& call, shell::reply& done);

// Installs `handle_invoke` and "service_settings", which answers `service` as JSON.
void install_command_handler(shell::dispatcher& bridge,
                             const service_settings& service = built_in_service_settings());

}  // namespace lumivox::host
