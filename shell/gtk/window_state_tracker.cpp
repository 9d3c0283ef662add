/*
 * Seeds the kept state with the configured size, overlays what an earlier run saved, and then lets
 * GTK signals keep it current until it is written. The constructor restores before it connects the
 * handlers, so the kept state is filled in before the first event reaches it. Configure events
 * refresh size and position through the same method the owner calls before closing, while
 * window-state events set the two flags that decide whether that geometry may be taken. Saving
 * writes the kept state as it stands and does not query the window again.
 */
#include "window_state_tracker.hpp"

#include <iostream>
#include <tuple>

namespace lumivox::shell::gtk {

// The settings are held by reference and read again when saving, so the caller must keep them
// alive as long as the tracker.
window_state_tracker::window_state_tracker(GtkWindow* window, const window_settings& settings)
    : window_(window), settings_(settings) {
  restore();
  g_signal_connect(window_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<window_state_tracker*>(self)->follow();
                     // FALSE lets the event go on to GTK's other handlers; TRUE would stop it
                     // here.
                     return FALSE;
                   }),
                   this);
  g_signal_connect(
      window_, "window-state-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
        auto& state = static_cast<window_state_tracker*>(self)->kept_;
        state.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
        state.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        return FALSE;
      }),
      this);
}

std::vector<screen_area> window_state_tracker::monitors() const {
  std::vector<screen_area> areas;
  auto* display = gtk_widget_get_display(GTK_WIDGET(window_));
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  return areas;
}

void window_state_tracker::restore() {
  // This stands even without a state file or a saved entry, so the kept size starts as the
  // configured one.
  kept_ = {.width = settings_.width, .height = settings_.height};
  if (settings_.state_file.empty()) return;
  const auto saved = load_window_state(settings_.state_file, settings_.label);
  if (!saved) return;
  const auto plan = plan_restore(*saved, monitors());
  // Size and position are restored independently: a plan may carry one without the other, and what
  // it lacks keeps its earlier value.
  if (plan.size) {
    gtk_window_set_default_size(window_, plan.size->first, plan.size->second);
    std::tie(kept_.width, kept_.height) = *plan.size;
  }
  if (plan.position) {
    gtk_window_move(window_, plan.position->first, plan.position->second);
    std::tie(kept_.x, kept_.y) = *plan.position;
  }
  // Known before the first configure event, so a maximized size is not taken as the normal one.
  kept_.maximized = plan.maximized;
  kept_.fullscreen = plan.fullscreen;
  if (plan.maximized) gtk_window_maximize(window_);
  if (plan.fullscreen) gtk_window_fullscreen(window_);
}

// Size and position are kept only while the window is in its normal state.
void window_state_tracker::follow() {
  // These two are refreshed even for a maximized or fullscreen window; only the geometry below
  // waits for the normal state.
  kept_.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  kept_.decorated = gtk_window_get_decorated(window_);
  if (kept_.maximized || kept_.fullscreen) return;
  gtk_window_get_size(window_, &kept_.width, &kept_.height);
  gtk_window_get_position(window_, &kept_.x, &kept_.y);
}

void window_state_tracker::save() const {
  if (settings_.state_file.empty()) return;
  if (!save_window_state(settings_.state_file, settings_.label, kept_))
    std::cerr << "window state: cannot write " << settings_.state_file.string() << std::endl;
}

}  // namespace lumivox::shell::gtk
