#pragma once

#include "shell/core/app_paths.hpp"
#include "shell/gtk/desktop_app.hpp"
#include "startup_context.hpp"

namespace lumivox::host {

// The one window of the configuration, the page's origin and the web view's folders.
shell::desktop_settings make_desktop_settings(const startup_context& context,
                                              const shell::app_paths& paths,
                                              std::filesystem::path window_state_file);

}  // namespace lumivox::host
