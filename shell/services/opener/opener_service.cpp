#include "opener_service.hpp"

#include <stdexcept>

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
  bridge.add_service_command("plugin:opener|open_url", [launcher, table](
                                                           const std::shared_ptr<request>& call,
                                                           reply done) {
    const auto& args = call->args();
    const auto found = args.find("url");
    if (found == args.end())
      throw std::invalid_argument(argument_error(call->command, "url", "missing required key url"));
    if (!found->is_string())
      throw std::invalid_argument(argument_error(call->command, "url", "expected a string"));
    auto url = found->get<std::string>();
    if (!url_allowed(table->opener_scope(), url))
      return done(answer::error("Not allowed to open url " + url));
    launcher->launch(std::move(url), [done](std::optional<std::string> failure) {
      done(failure ? answer::error(*failure) : answer::null());
    });
  });
}

}  // namespace lumivox::shell
