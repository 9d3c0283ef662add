#pragma once

#include <memory>

#include "dialog_backend.hpp"
#include "picked_paths.hpp"
#include "shell/core/dispatcher.hpp"

namespace lumivox::shell {

// plugin:dialog|open and plugin:dialog|save. Arguments: {options?: {title?, filters?: [{name,
// extensions}], defaultPath?, multiple?, directory?}}. Answers a path, a list of paths (open with
// `multiple`), or null when cancelled. Every path answered is added to `picked`.
void register_dialog_service(dispatcher& bridge, std::shared_ptr<dialog_backend> backend,
                             std::shared_ptr<picked_paths> picked);

// Reads the page's options; throws std::invalid_argument with the bridge's argument error.
dialog_request read_dialog_request(const request& call, dialog_request::kind type);

}  // namespace lumivox::shell
