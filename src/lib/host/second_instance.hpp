#pragma once

#include "shell/services/deep_link/deep_link_service.hpp"
#include "shell/services/single_instance/handover_message.hpp"

namespace lumivox::host {

// A later launch handed over. Only its arguments matter, and only to the deep-link rule: the
// window is not shown, raised or focused, and the working folder is not used.
void on_second_instance(shell::deep_link_service& deep_links,
                        const shell::handover_message& launch);

}  // namespace lumivox::host
