#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/close_handshake.hpp"
#include "shell/gtk/web_process_recovery.hpp"
#include "shell/gtk/window_settings.hpp"
#include "shell/gtk/window_state_tracker.hpp"

namespace lumivox::shell::gtk {

struct web_view_options {
  std::string origin;  // the only origin the view may navigate to, e.g. "lumivox-app://localhost"
  bool controlled_by_automation = false;
  std::function<void(const std::string&)> report;  // what went wrong with the page; may be empty
  // Tells the page that the window is closing; false when no page listens. May be empty.
  close_handshake::ask_page ask_page_to_close;
};

// The top-level window and its web view, which stays on the page's own origin. Its state is kept
// by a window_state_tracker, its page brought back by a web_process_recovery, and a close waits
// for the page through a close_handshake. Main thread only.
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
  // Closes as the close button does; once the page was asked, this is its answer.
  void close();
  void save_state() const;

 private:
  void create_view(WebKitWebContext* context);
  void create_window();
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) const;
  void set_icon();

  window_settings settings_;
  web_view_options options_;
  std::function<void()> closed_;
  GtkWidget* window_ = nullptr;    // owned by GTK; destroyed when closed
  WebKitWebView* view_ = nullptr;  // owned by the window
  std::optional<window_state_tracker> state_;
  std::optional<web_process_recovery> recovery_;
  std::optional<close_handshake> closing_;
};

}  // namespace lumivox::shell::gtk
