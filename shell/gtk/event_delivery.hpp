#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/core/events.hpp"

namespace lumivox::shell::gtk {

// Hands native events to the page by calling its receiver in the web view. Events raised from
// any thread reach the view on the main thread; while no view is attached they are dropped.
class event_delivery {
 public:
  explicit event_delivery(event_hub& events);
  event_delivery(const event_delivery&) = delete;
  event_delivery& operator=(const event_delivery&) = delete;

  // Main thread only. The view belongs to the window; detach before it goes.
  void attach(WebKitWebView* view);
  void detach();

 private:
  void deliver(const std::string& message);

  WebKitWebView* view_ = nullptr;
};

}  // namespace lumivox::shell::gtk
