/*
 * Turns program arguments into at most one deep-link URL, remembers it and announces later ones to
 * the page. Launch arguments and later arguments pass through the same rule, but the first replace
 * the stored value even with nothing, while the second leave it alone when no URL is found. The
 * mutex guards only the stored URL.
 */
#include "deep_link_service.hpp"

#include <algorithm>

#include "url_parse.hpp"

namespace lumivox::shell {

deep_link_service::deep_link_service(std::vector<std::string> schemes,
                                     std::shared_ptr<event_hub> events)
    : schemes_(std::move(schemes)), events_(std::move(events)) {}

void deep_link_service::set_launch_arguments(const std::vector<std::string>& arguments) {
  auto url = url_from_arguments(arguments);
  std::lock_guard lock(mutex_);
  current_ = std::move(url);
}

std::optional<std::string> deep_link_service::url_from_arguments(
    const std::vector<std::string>& arguments) const {
  if (arguments.size() != 2) return std::nullopt;
  const auto scheme = url_scheme(arguments[1]);
  // The scheme arrives in lower case and is compared exactly, so a configured scheme written with
  // capitals would not match.
  if (!scheme || std::find(schemes_.begin(), schemes_.end(), *scheme) == schemes_.end())
    return std::nullopt;
  return normalise_plain_url(arguments[1]);
}

void deep_link_service::handle_arguments(const std::vector<std::string>& arguments) {
  const auto url = url_from_arguments(arguments);
  if (!url) return;
  {
    std::lock_guard lock(mutex_);
    current_ = url;
  }
  // Emitted after the lock is released, since the mutex is not recursive and a listener that asked
  // for the current URL on this thread would block on it.
  events_->emit("deep-link://new-url", nlohmann::json::array({*url}));
}

nlohmann::json deep_link_service::current() const {
  std::lock_guard lock(mutex_);
  if (!current_) return nullptr;
  return nlohmann::json::array({*current_});
}

void deep_link_service::register_commands(dispatcher& bridge) {
  // The handler captures this object by raw pointer, so the service must outlive the dispatcher's
  // use of the command.
  bridge.add_service_command(
      "plugin:deep-link|get_current",
      [this](const std::shared_ptr<request>&, reply done) { done(answer::json(current())); });
}

}  // namespace lumivox::shell
