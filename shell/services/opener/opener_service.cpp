#include "opener_service.hpp"

namespace lumivox::shell {

bool url_allowed(const permission_table::scope& scope, std::string_view url) {
  for (const auto& pattern : scope.deny)
    if (glob_match(pattern, url)) return false;
  for (const auto& pattern : scope.allow)
    if (glob_match(pattern, url)) return true;
  return false;
}

void register_opener_service(dispatcher& bridge, std::shared_ptr<url_launcher> launcher) {
  const auto* table = &bridge.permissions();
  bridge.add_service_command("plugin:opener|open_url",
                             [launcher, table](const std::shared_ptr<request>& call, reply done) {
                               auto url = string_argument(*call, "url");
                               if (!url_allowed(table->opener_scope(), url))
                                 return done(answer::error("Not allowed to open url " + url));
                               launcher->launch(
                                   std::move(url), [done](std::optional<std::string> failure) {
                                     done(failure ? answer::error(*failure) : answer::null());
                                   });
                             });
}

}  // namespace lumivox::shell
