#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumivox::shell {

// Hands a URL to the desktop's default program for it: GIO in the program, a recorder in the
// test harness. Never a shell.
class url_launcher {
 public:
  // Nothing on success, or the failure's text.
  using launched = std::function<void(std::optional<std::string> failure)>;

  virtual ~url_launcher() = default;

  // Calls `done` exactly once, from any thread.
  virtual void launch(std::string url, launched done) = 0;
};

}  // namespace lumivox::shell
