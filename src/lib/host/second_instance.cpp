/*
 * Passes the later launch's arguments, program path included, to the deep-link service.
 */
#include "second_instance.hpp"

namespace lumivox::host {

void on_second_instance(shell::deep_link_service& deep_links,
                        const shell::handover_message& launch) {
  deep_links.handle_arguments(launch.arguments);
}

}  // namespace lumivox::host
