#include "page_services.hpp"

#include "app_config.hpp"
#include "command_handler.hpp"
#include "log_format.hpp"
#include "migrations/migration_list.hpp"
#include "shell/services/sql/sql_service.hpp"

namespace lumivox::host {

page_services make_page_services(shell::app_paths paths,
                                 std::shared_ptr<const shell::permission_table> permissions) {
  page_services services{std::make_shared<shell::dispatcher>(std::move(permissions)),
                         std::make_shared<shell::event_hub>(), std::move(paths), nullptr};
  services.events->register_commands(*services.bridge);
  services.log = std::make_shared<shell::log_service>(shell::log_service::settings{
      .folder = services.paths.log,
      .file_name = std::string(config::product_name) + ".log",
      .formatter = format_log_line,
  });
  services.log->register_commands(*services.bridge);
  shell::register_sql_service(*services.bridge, services.paths, migration_list());
  install_command_handler(*services.bridge);
  return services;
}

}  // namespace lumivox::host
