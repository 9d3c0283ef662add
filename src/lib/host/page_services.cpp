/*
 * Creates the page's services and registers their commands on one shared dispatcher. The log and
 * the deep links are also returned to the caller, which writes to the one and passes launch
 * arguments to the other. Deep links receive the same event hub whose commands are registered
 * first. Dialogs and the URL opener are registered only when their backend is given.
 */
#include "page_services.hpp"

#include "app_config.hpp"
#include "command_handler.hpp"
#include "log_format.hpp"
#include "migrations/migration_list.hpp"
#include "shell/services/dialog/dialog_service.hpp"
#include "shell/services/fs/fs_service.hpp"
#include "shell/services/opener/opener_service.hpp"
#include "shell/services/secrets/secret_store.hpp"
#include "shell/services/sql/sql_service.hpp"

namespace lumivox::host {

page_services make_page_services(shell::app_paths paths,
                                 std::shared_ptr<const shell::permission_table> permissions,
                                 platform_backends backends, shell::sql_open sql_open) {
  // The log and deep links start out null and are filled in below. `paths` and `permissions` are
  // moved from here, so the code that follows reads services.paths and bridge.permissions()
  // instead.
  page_services services{std::make_shared<shell::dispatcher>(std::move(permissions)),
                         std::make_shared<shell::event_hub>(), std::move(paths), nullptr, nullptr};
  auto& bridge = *services.bridge;
  services.events->register_commands(bridge);

  // In the start-up order: SQL, dialogs, files, log, deep links, URL opener; then the credential
  // store and the command handler, which sit outside the permission table.
  shell::register_sql_service(bridge, services.paths, migration_list(), sql_open);
  // Every path the user picks in a dialog widens the file scope for the rest of the run.
  auto picked = std::make_shared<shell::picked_paths>();
  if (backends.dialogs) shell::register_dialog_service(bridge, std::move(backends.dialogs), picked);
  // The scope must get the same `picked` object as the dialog service; with a separate one, a file
  // chosen in a dialog would stay outside the scope.
  shell::register_fs_service(bridge, std::make_shared<const shell::fs_scope>(
                                         bridge.permissions().fs_scope(), services.paths, picked));
  services.log = std::make_shared<shell::log_service>(shell::log_service::settings{
      .folder = services.paths.log,
      .file_name = std::string(config::product_name) + ".log",
      .formatter = format_log_line,
  });
  services.log->register_commands(bridge);
  services.deep_links = std::make_shared<shell::deep_link_service>(
      std::vector<std::string>{std::string(config::deep_link_scheme)}, services.events);
  services.deep_links->register_commands(bridge);
  if (backends.urls) shell::register_opener_service(bridge, std::move(backends.urls));
  // The namespace is appended as it stands, so a caller that wants a separator has to include it.
  // The timeout also comes from the backends, letting each transport choose its own.
  shell::register_secret_commands(
      bridge,
      std::make_shared<shell::secret_store>(shell::secret_store::settings{
          .schema_name = std::string(config::identifier) + ".Secret" + backends.secret_namespace,
          .label_prefix = std::string(config::product_name) + ": ",
          .timeout = backends.secret_timeout,
      }));
  install_command_handler(bridge, backends.service);
  return services;
}

}  // namespace lumivox::host
