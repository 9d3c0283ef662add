/*
 * Queues each native event as a task for the main thread, where it becomes a call of the page's
 * receiver with the message as its one argument.
 */
#include "event_delivery.hpp"

#include "main_thread.hpp"

namespace lumivox::shell::gtk {

event_delivery::event_delivery(event_hub& events) {
  events.set_delivery([this](const std::string& message) { deliver(message); });
}

void event_delivery::attach(WebKitWebView* view) { view_ = view; }

void event_delivery::detach() { view_ = nullptr; }

void event_delivery::deliver(const std::string& message) {
  post_to_main([this, message] {
    // Read when the task runs, not when it was queued: a detach between the two drops the message.
    if (!view_) return;
    // Arguments travel as a dictionary of strings: the page parses the one JSON text itself.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "message", "s", message.c_str());
    webkit_web_view_call_async_javascript_function(view_, "window.__lumivoxNativeEvent?.(message);",
                                                   -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace lumivox::shell::gtk
