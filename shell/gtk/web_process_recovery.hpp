#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lumivox::shell::gtk {

// As browsers do: a page whose web process ended is reloaded once; if that one ends at once too,
// the user is told instead of looking at a blank window. Main thread only; the view and the
// recovery outlives the window.
class web_process_recovery {
 public:
  // `report` hears what went wrong with the page; may be empty.
  web_process_recovery(WebKitWebView* view, GtkWindow* window, std::string title,
                       std::function<void(const std::string&)> report);
  web_process_recovery(const web_process_recovery&) = delete;
  web_process_recovery& operator=(const web_process_recovery&) = delete;

 private:
  void ended(WebKitWebProcessTerminationReason reason);
  void show_failure();

  WebKitWebView* view_;  // owned by the window; null once it is gone
  GtkWindow* window_;    // owned by GTK; null once destroyed
  std::string title_;
  std::function<void(const std::string&)> report_;
  std::optional<std::chrono::steady_clock::time_point> last_reload_;
};

}  // namespace lumivox::shell::gtk
