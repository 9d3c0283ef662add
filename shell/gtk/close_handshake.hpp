#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>

#include "shell/core/gobject_ptr.hpp"

namespace lumivox::shell::gtk {

// Holds the window's close until the page has stored what it shows: the page is asked, and the
// window closes once it answers or once `patience` has run out, so a hung page never keeps the
// window open. Main thread only.
class close_handshake {
 public:
  // Tells the page that the window is closing; false when no page listens.
  using ask_page = std::function<bool()>;

  close_handshake(GtkWindow* window, ask_page ask, std::chrono::milliseconds patience);
  close_handshake(const close_handshake&) = delete;
  close_handshake& operator=(const close_handshake&) = delete;

  // The window's answer to a close (its delete-event): true keeps it open for now.
  bool hold();
  // Closes the window: at once when the page was asked (this is its answer), else as the
  // window's close button does.
  void close();

 private:
  void finish();

  GtkWindow* window_;  // owned by GTK; null once destroyed
  ask_page ask_;
  std::chrono::milliseconds patience_;
  gsource_ptr deadline_;  // set while the page is asked
};

}  // namespace lumivox::shell::gtk
