/*
 * Builds one log line from a time, a level and a message, adding no newline.
 */
#include "log_format.hpp"

#include <ctime>

namespace lumivox::host {

std::string format_log_line(shell::log_level level, std::string_view message,
                            std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // With a four-digit year the stamp takes 12 + 10 = 22 characters and a NUL, so 32 is enough.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
  std::string line = stamp;
  line += '[';
  line += shell::log_level_name(level);
  line += "] ";
  line += message;
  return line;
}

}  // namespace lumivox::host
