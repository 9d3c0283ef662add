/*
 * Lets a WebDriver session take over the window the program already has. In an automation build,
 * each session that starts on the context gets a handler that calls main_view when a web view is
 * asked for, so the window need not exist yet when this is set up. Other builds get stubs, so
 * callers need no conditions.
 */
#include "automation.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace lumivox::shell::gtk {

#if LUMIVOX_AUTOMATION

bool automation_requested() {
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  const char* our_switch = std::getenv("LUMIVOX_AUTOMATION");
  return inspector && *inspector && our_switch && std::string_view(our_switch) == "1";
}

void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view) {
  using view_source = std::function<WebKitWebView*()>;
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The context keeps the source for as long as the signal stays connected.
  g_signal_connect_data(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer source) {
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                           return (*static_cast<view_source*>(data))();
                         }),
                         source);
      }),
      std::make_unique<view_source>(std::move(main_view)).release(),
      [](gpointer source, GClosure*) {
        // Runs when the handler is disconnected or the context goes away, and frees the callable
        // released above.
        std::unique_ptr<view_source> dropped(static_cast<view_source*>(source));
      },
      GConnectFlags{});
}

#else

bool automation_requested() { return false; }

void allow_automation(WebKitWebContext*, std::function<WebKitWebView*()>) {}

#endif

}  // namespace lumivox::shell::gtk
