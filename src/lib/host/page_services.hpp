#pragma once

#include <chrono>
#include <memory>

#include "service_settings.hpp"
#include "shell/core/app_paths.hpp"
#include "shell/core/dispatcher.hpp"
#include "shell/core/events.hpp"
#include "shell/core/permissions.hpp"
#include "shell/services/deep_link/deep_link_service.hpp"
#include "shell/services/dialog/dialog_backend.hpp"
#include "shell/services/log/log_service.hpp"
#include "shell/services/opener/url_launcher.hpp"
#include "shell/services/sql/sql_service.hpp"

namespace lumivox::host {

// The services the page reaches, the same in the program and in the loopback harness. What
// differs between the two (window, dialogs, opening URLs) is registered by each transport.
struct page_services {
  std::shared_ptr<shell::dispatcher> bridge;
  std::shared_ptr<shell::event_hub> events;
  shell::app_paths paths;
  std::shared_ptr<shell::log_service> log;
  std::shared_ptr<shell::deep_link_service> deep_links;  // no launch URL until the program sets one
};

// What each transport supplies for the desktop: the native chooser and GIO in the program,
// scripts and recorders in the harness. A missing backend leaves its commands unsupported.
struct platform_backends {
  std::shared_ptr<shell::dialog_backend> dialogs;
  std::shared_ptr<shell::url_launcher> urls;
  service_settings service = built_in_service_settings();
  // Appended to the credential store's schema name: the harness keeps each run's secrets apart.
  std::string secret_namespace{};
  // How long a credential-store call may wait; the harness shortens it for tests of a silent store.
  std::chrono::milliseconds secret_timeout{30000};
};

// Throws std::runtime_error when a service cannot set up (the log folder, say). `sql_open` says
// whether data.db opens at once or at the page's first load.
page_services make_page_services(shell::app_paths paths,
                                 std::shared_ptr<const shell::permission_table> permissions,
                                 platform_backends backends = {},
                                 shell::sql_open sql_open = shell::sql_open::on_first_load);

}  // namespace lumivox::host
