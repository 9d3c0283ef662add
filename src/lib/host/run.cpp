#include "run.hpp"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app_config.hpp"
#include "desktop_settings.hpp"
#include "exit_deadline.hpp"
#include "instance_guard.hpp"
#include "page_services.hpp"
#include "second_instance.hpp"
#include "setup_hook.hpp"
#include "shell/gtk/desktop_app.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/services/default_url_launcher.hpp"
#include "shell/gtk/services/native_file_dialogs.hpp"
#include "startup_context.hpp"

namespace lumivox::host {

namespace {

constexpr int handed_over_status = 0;
constexpr int fatal_status = 101;
constexpr auto shutdown_grace = std::chrono::seconds(4);

}  // namespace

int run(int argc, char** argv) try {
  // A page that aborts a streamed answer must not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv, argv + argc);

  // Single-instance guard first: a later launch hands over and ends before GTK, the log or any
  // window exists.
  const auto guard = take_single_instance(arguments);
  if (!guard) return handed_over_status;

  // Window-state keeper.
  const auto paths = shell::app_paths::resolve(config::identifier);
  const auto window_state_file = paths.data / ".window-state.json";

  // The bridge checks every service command against the permission table, so the built-in
  // configuration (its own thread, 8 MiB stack) comes before the services register.
  const auto context = build_startup_context();

  // The page's services (SQL with the migration list, dialogs, files, log, deep links, URL
  // opener) and the command handler. The log touches the disk now: a log folder that cannot be
  // made ends start-up. data.db opens and migrates on the SQL worker while the web view starts.
  platform_backends backends{shell::gtk::native_file_dialogs(), shell::gtk::default_url_launcher()};
#ifdef LUMIVOX_TEST_SERVICES
  backends.service = with_loopback_overrides(std::move(backends.service));
#endif
  auto services =
      make_page_services(paths, context.permissions, std::move(backends), shell::sql_open::at_once);
  services.deep_links->set_launch_arguments(arguments);
  guard->start([deep_links = services.deep_links](shell::handover_message launch) {
    shell::gtk::post_to_main(
        [deep_links, launch = std::move(launch)] { on_second_instance(*deep_links, launch); });
  });

  // Build the application; the window restores its saved state while it is created, then the
  // set-up hook runs and the event loop runs until the window closes.
  if (!shell::init_gtk()) throw std::runtime_error("cannot open the display");
  auto desktop = make_desktop_settings(context, paths, window_state_file);
  desktop.report = [log = services.log](const std::string& text) {
    log->write(shell::log_level::warn, text);
  };
  shell::desktop_app app(std::move(desktop), services.bridge, services.events, *context.page);
  app.on_ready([log = services.log] { setup_hook(*log); });
  app.run();
  // Closing interrupts the page's statements; this covers whatever else a worker is doing.
  end_process_after(shutdown_grace);
  return 0;
} catch (const std::exception& error) {
  std::cerr << "running the application failed: " << error.what() << std::endl;
  return fatal_status;
}

}  // namespace lumivox::host
