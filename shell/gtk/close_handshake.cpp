/*
 * Delays closing a window until its page has answered or a timer fires. A first close reaches
 * hold(), which asks the page and starts the timer; the page's close() or the timer then leads to
 * finish(). A set timer is the only sign that the page was asked.
 */
#include "close_handshake.hpp"

namespace lumivox::shell::gtk {

close_handshake::close_handshake(GtkWindow* window, ask_page ask,
                                 std::chrono::milliseconds patience)
    : window_(window), ask_(std::move(ask)), patience_(patience) {
  // The handler holds a plain pointer, so this object must outlive the window.
  g_signal_connect(GTK_WIDGET(window_), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* handshake = static_cast<close_handshake*>(self);
                     handshake->window_ = nullptr;
                     handshake->deadline_.reset();
                   }),
                   this);
}

bool close_handshake::hold() {
  if (deadline_) return true;  // the page is storing; asking again would not hurry it
  if (!ask_ || !ask_()) return false;
  deadline_.reset(g_timeout_source_new(static_cast<guint>(patience_.count())));
  g_source_set_callback(
      deadline_.get(),
      [](gpointer self) -> gboolean {
        static_cast<close_handshake*>(self)->finish();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(deadline_.get(), nullptr);
  return true;
}

void close_handshake::close() {
  if (!window_) return;
  if (deadline_) return finish();
  gtk_window_close(window_);
}

void close_handshake::finish() {
  deadline_.reset();
  // Destroying sends no delete-event, so hold() is not asked again.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace lumivox::shell::gtk
