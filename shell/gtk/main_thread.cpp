#include "main_thread.hpp"

#include <memory>

#include <glib.h>

namespace lumivox::shell::gtk {

void post_to_main(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  // Always queued, never run in place: before the loop owns the context, an in-place call would
  // run on the caller's thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace lumivox::shell::gtk
