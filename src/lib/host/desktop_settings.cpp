/*
 * Combines the configuration's constants, the start-up icon and the user's folders into the
 * settings from which the desktop application is built.
 */
#include "desktop_settings.hpp"

#include "app_config.hpp"

namespace lumivox::host {

shell::desktop_settings make_desktop_settings(const startup_context& context,
                                              const shell::app_paths& paths,
                                              std::filesystem::path window_state_file) {
  // The scheme is the page origin up to its first colon, so it follows the configured origin
  // without a second constant to keep in step. The web view's data and cache get separate
  // subfolders under the local data and cache folders.
  return {
      .scheme = std::string(config::page_origin.substr(0, config::page_origin.find(':'))),
      .host = "localhost",
      .window = {.label = std::string(config::window_label),
                 .title = std::string(config::window_title),
                 .width = config::window_width,
                 .height = config::window_height,
                 .icon_png = context.window_icon_png,
                 .state_file = std::move(window_state_file)},
      .website_data = paths.local_data / "webview",
      .website_cache = paths.cache / "webview",
  };
}

}  // namespace lumivox::host
