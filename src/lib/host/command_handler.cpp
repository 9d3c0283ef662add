#include "command_handler.hpp"

#include <cstdlib>

#include "shell/core/text.hpp"

namespace lumivox::host {

namespace {

shell::answer get_display() {
  const char* value = std::getenv("GDK_BACKEND");
  if (!value || !shell::is_valid_utf8(value)) return shell::answer::json("unknown");
  return shell::answer::json(value);
}

}  // namespace

bool handle_invoke(const std::shared_ptr<shell::request>& call, shell::reply& done) {
  if (call->command == "get_display") {
    done(get_display());
    return true;
  }
  return false;
}

void install_command_handler(shell::dispatcher& bridge) { bridge.set_own_fallback(handle_invoke); }

}  // namespace lumivox::host
