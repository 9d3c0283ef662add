#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/services/single_instance/single_instance.hpp"

namespace lumivox::host {

// The single-instance guard of this user, or nullptr when another instance runs and has taken
// `arguments` (program path first) and the working folder. Throws std::runtime_error when
// neither is possible.
std::unique_ptr<shell::single_instance> take_single_instance(
    const std::vector<std::string>& arguments);

}  // namespace lumivox::host
