#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "shell/services/log/log_service.hpp"

namespace lumivox::host {

// "[YYYY-MM-DD][HH:MM:SS][LEVEL] message", in UTC, nothing else.
std::string format_log_line(shell::log_level level, std::string_view message,
                            std::chrono::system_clock::time_point when);

}  // namespace lumivox::host
