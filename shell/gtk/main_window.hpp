#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/window_settings.hpp"
#include "shell/services/window_state/window_state_file.hpp"

namespace lumivox::shell::gtk {

struct web_view_options {
  std::string origin;  // the only origin the view may navigate to, e.g. "lumivox-app://localhost"
  bool controlled_by_automation = false;
  std::function<void(const std::string&)> report;  // what went wrong with the page; may be empty
};

// The top-level window and its web view. The window restores its kept state as it is created,
// follows it while it lives, and writes it on save_state(). Main thread only.
class main_window {
 public:
  // `closed` runs when the window is destroyed; the view is gone by then.
  main_window(window_settings settings, WebKitWebContext* context, web_view_options options,
              std::function<void()> closed);
  main_window(const main_window&) = delete;
  main_window& operator=(const main_window&) = delete;

  // Null once the window is destroyed.
  WebKitWebView* view() const { return view_; }

  void show();
  void close();
  void save_state() const;

 private:
  void create_view(WebKitWebContext* context);
  void create_window();
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) const;
  void web_process_ended(WebKitWebProcessTerminationReason reason);
  void show_page_failure();
  std::vector<screen_area> monitors() const;
  void restore_state();
  void follow_state();
  void set_icon();

  window_settings settings_;
  web_view_options options_;
  std::function<void()> closed_;
  GtkWidget* window_ = nullptr;    // owned by GTK; destroyed when closed
  WebKitWebView* view_ = nullptr;  // owned by the window
  window_state kept_state_;        // followed while the window lives, written at exit
  std::optional<std::chrono::steady_clock::time_point> last_reload_after_end_;
};

}  // namespace lumivox::shell::gtk
