#include "main_thread.hpp"

#include <glib.h>

#include <memory>

namespace lumivox::shell::gtk {

void post_to_main(std::function<void()> task) {
  using queued = std::function<void()>;
  auto owned = std::make_unique<queued>(std::move(task));
  // Always queued, never run in place: before the loop owns the context, an in-place call would
  // run on the caller's thread. GLib owns the task from here until it drops the source.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<queued*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(),
      [](gpointer data) { std::unique_ptr<queued> dropped(static_cast<queued*>(data)); });
}

void run_on_main(std::function<void()> task) {
  // Owned only while a loop (or a dispatch) runs on it, which is never a worker thread.
  if (g_main_context_is_owner(g_main_context_default())) return task();
  post_to_main(std::move(task));
}

}  // namespace lumivox::shell::gtk
