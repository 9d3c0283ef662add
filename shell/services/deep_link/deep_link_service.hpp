#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/dispatcher.hpp"
#include "shell/core/events.hpp"

namespace lumivox::shell {

// Holds the URL the program was opened with (or last handed over) and tells the page of URLs
// that arrive while it runs. Only URLs of the configured schemes count.
class deep_link_service {
 public:
  deep_link_service(std::vector<std::string> schemes, std::shared_ptr<event_hub> events);

  // The process's own arguments, program path first: a URL under the rule becomes current,
  // without an event (the page asks with get_current).
  void set_launch_arguments(const std::vector<std::string>& arguments);

  // The argument rule: exactly one argument after the program path that parses as a URL of a
  // configured scheme; its normalised form, or nullopt.
  std::optional<std::string> url_from_arguments(const std::vector<std::string>& arguments) const;

  // A later launch's arguments: a URL under the rule becomes current and goes to the page as
  // "deep-link://new-url"; anything else changes nothing and sends nothing.
  void handle_arguments(const std::vector<std::string>& arguments);

  // A list holding the current URL, or null.
  nlohmann::json current() const;

  // plugin:deep-link|get_current.
  void register_commands(dispatcher& bridge);

 private:
  std::vector<std::string> schemes_;
  std::shared_ptr<event_hub> events_;
  mutable std::mutex mutex_;
  std::optional<std::string> current_;
};

}  // namespace lumivox::shell
