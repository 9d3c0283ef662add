#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "shell/gtk/window_settings.hpp"
#include "shell/services/window_state/window_state_file.hpp"

namespace lumivox::shell::gtk {

// Restores the window's kept state as the window is created, follows it while the window lives
// and writes it on save(). Main thread only; the window must outlive the tracker's signals.
class window_state_tracker {
 public:
  window_state_tracker(GtkWindow* window, const window_settings& settings);
  window_state_tracker(const window_state_tracker&) = delete;
  window_state_tracker& operator=(const window_state_tracker&) = delete;

  // Takes the window's size and position now (the window is about to close).
  void follow();
  void save() const;

 private:
  std::vector<screen_area> monitors() const;
  void restore();

  GtkWindow* window_;  // owned by GTK
  const window_settings& settings_;
  window_state kept_;  // followed while the window lives, written at exit
};

}  // namespace lumivox::shell::gtk
