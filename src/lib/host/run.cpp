#include "run.hpp"

#include <csignal>
#include <iostream>
#include <optional>

#include "app_config.hpp"
#include "page_services.hpp"
#include "shell/gtk/desktop_app.hpp"
#include "shell/gtk/services/default_url_launcher.hpp"
#include "shell/gtk/services/native_file_dialogs.hpp"
#include "startup_context.hpp"

namespace lumivox::host {

int run(int, char**) {
  // A page that aborts a streamed answer must not kill the process.
  std::signal(SIGPIPE, SIG_IGN);

  const auto context = build_startup_context();
  std::optional<page_services> services;
  shell::app_paths paths;
  try {
    paths = shell::app_paths::resolve(config::identifier);
    services = make_page_services(
        paths, context.permissions, {shell::gtk::native_file_dialogs(), shell::gtk::default_url_launcher()});
  } catch (const std::exception& error) {
    std::cerr << "running the application failed: " << error.what() << std::endl;
    return 101;
  }

  if (!shell::init_gtk()) {
    std::cerr << "running the application failed: cannot open the display" << std::endl;
    return 101;
  }
  shell::desktop_settings settings{
      .scheme = std::string(config::page_origin.substr(0, config::page_origin.find(':'))),
      .host = "localhost",
      .window = {.label = std::string(config::window_label),
                 .title = std::string(config::window_title),
                 .width = config::window_width,
                 .height = config::window_height,
                 .icon_png = context.window_icon_png},
      .website_data = paths.local_data / "webview",
      .website_cache = paths.cache / "webview",
  };
  shell::desktop_app app(std::move(settings), services->bridge, services->events, *context.page);
  app.run();
  return 0;
}

}  // namespace lumivox::host
