#pragma once

#include <memory>
#include <string_view>

#include "shell/core/dispatcher.hpp"
#include "shell/core/permissions.hpp"
#include "url_launcher.hpp"

namespace lumivox::shell {

// Whether the opener's scope (patterns such as "https://*", matched against the whole URL as sent)
// lets the URL be opened.
bool url_allowed(const permission_table::scope& scope, std::string_view url);

// plugin:opener|open_url {url} -> null once handed over; a URL outside the table's scope is refused
// with "Not allowed to open url " and the URL.
void register_opener_service(dispatcher& bridge, std::shared_ptr<url_launcher> launcher);

}  // namespace lumivox::shell
