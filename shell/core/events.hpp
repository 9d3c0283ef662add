#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "dispatcher.hpp"

namespace lumivox::shell {

// Native events to the page. The transport decides how a message reaches the page (a script call
// in the web view, a server-sent stream in the harness); the page filters by name itself.
// Payloads always travel as data, never spliced into script text.
class event_hub {
 public:
  using delivery = std::function<void(const std::string& message_json)>;

  // Set once by the transport before the first event. Callable from any thread.
  void set_delivery(delivery deliver);

  // {"event": name, "payload": payload}. Events sent before any page listens are dropped, like a
  // broadcast nobody hears; deep links keep their launch URL for get_current instead.
  void emit(std::string_view event, const nlohmann::json& payload);

  // plugin:event|listen and unlisten: the page's interest, kept so emit can skip unheard events.
  void register_commands(dispatcher& bridge);

  bool has_listener(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  delivery deliver_;
  std::map<std::int64_t, std::string> listeners_;
  std::int64_t next_id_ = 1;
};

}  // namespace lumivox::shell
