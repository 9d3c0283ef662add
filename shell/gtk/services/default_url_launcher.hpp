#pragma once

#include <memory>

#include "shell/services/opener/url_launcher.hpp"

namespace lumivox::shell::gtk {

// Opens URLs in the desktop's default program for their scheme through GIO, which starts that
// program directly (or asks the portal), never through a shell.
std::shared_ptr<url_launcher> default_url_launcher();

}  // namespace lumivox::shell::gtk
