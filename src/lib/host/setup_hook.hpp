#pragma once

#include "shell/services/log/log_service.hpp"

namespace lumivox::host {

// Runs once when the event loop is ready: logs where data.db lives, or why that is unknown.
// Never fails; start-up goes on either way.
void setup_hook(shell::log_service& log);

}  // namespace lumivox::host
