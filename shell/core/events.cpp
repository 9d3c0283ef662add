/*
 * Records which event names the page listens to and hands an event to the transport only while its
 * name is among them. Listening and unlistening arrive as service commands, and one mutex guards
 * the listeners, the ids and the delivery function.
 */
#include "events.hpp"

namespace lumivox::shell {

void event_hub::set_delivery(delivery deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
}

bool event_hub::has_listener(std::string_view event) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, name] : listeners_)
    if (name == event) return true;
  return false;
}

void event_hub::emit(std::string_view event, const nlohmann::json& payload) {
  // The function is copied so that it runs without the lock. The lock must also be released before
  // has_listener, which takes the same non-recursive mutex.
  delivery deliver;
  {
    std::lock_guard lock(mutex_);
    deliver = deliver_;
  }
  if (!deliver || !has_listener(event)) return;
  deliver(nlohmann::json{{"event", event}, {"payload", payload}}.dump());
}

void event_hub::register_commands(dispatcher& bridge) {
  bridge.add_service_command(
      "plugin:event|listen", [this](const std::shared_ptr<request>& call, reply done) {
        const auto& args = call->args();
        if (!args.contains("event") || !args["event"].is_string())
          return done(answer::error(argument_error(call->command, "event", "expected a string")));
        std::lock_guard lock(mutex_);
        // Ids are not reused, and two listeners for one event get separate ids.
        const auto id = next_id_++;
        listeners_.emplace(id, args["event"].get<std::string>());
        done(answer::json(id));
      });
  bridge.add_service_command("plugin:event|unlisten", [this](const std::shared_ptr<request>& call,
                                                             reply done) {
    const auto& args = call->args();
    if (!args.contains("eventId") || !args["eventId"].is_number_integer())
      return done(answer::error(argument_error(call->command, "eventId", "expected an integer")));
    std::lock_guard lock(mutex_);
    // An unknown id erases nothing and still answers null.
    listeners_.erase(args["eventId"].get<std::int64_t>());
    done(answer::null());
  });
}

}  // namespace lumivox::shell
