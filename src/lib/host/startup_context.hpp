#pragma once

#include <memory>
#include <string>

#include "shell/core/page_files.hpp"
#include "shell/core/permissions.hpp"

namespace lumivox::host {

// Everything fixed at build time, assembled once per start before the application exists.
struct startup_context {
  std::shared_ptr<const shell::permission_table> permissions;
  const shell::page_file_table* page = nullptr;
  std::string window_icon_png;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. On failure
// writes the reason to standard error and ends the process with status 101.
startup_context build_startup_context();

}  // namespace lumivox::host
