#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

// Owners of GLib's objects and memory (GLib only, no GTK), so no handle is released by hand.
namespace lumivox::shell {

struct gobject_unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using gobject_ptr = std::unique_ptr<T, gobject_unref>;

struct gbytes_unref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using gbytes_ptr = std::unique_ptr<GBytes, gbytes_unref>;

struct gerror_free {
  void operator()(GError* error) const { g_error_free(error); }
};
using gerror_ptr = std::unique_ptr<GError, gerror_free>;

struct gfree {
  void operator()(gpointer memory) const { g_free(memory); }
};
template <typename T>
using gmem_ptr = std::unique_ptr<T, gfree>;

// An attached source is removed from its context with its owner.
struct gsource_destroy {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using gsource_ptr = std::unique_ptr<GSource, gsource_destroy>;

struct glist_free {
  void operator()(GList* list) const { g_list_free(list); }
};
using glist_ptr = std::unique_ptr<GList, glist_free>;

struct gslist_free {
  void operator()(GSList* list) const { g_slist_free(list); }
};
using gslist_ptr = std::unique_ptr<GSList, gslist_free>;

}  // namespace lumivox::shell
