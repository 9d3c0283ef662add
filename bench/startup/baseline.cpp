// startup_baseline: one GTK window with a web view that loads the built page compiled into the
// program from its custom scheme, served by the same code, prints "rendered" once the first frame
// after the load is drawn, and runs until it is terminated.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>

#include "shell/core/page_files.hpp"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  const auto file = lumivox::shell::serve_page_path(lumivox::shell::embedded_page_files(),
                                                    webkit_uri_scheme_request_get_path(request));
  auto* bytes = g_bytes_new(file.content.data(), file.content.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file.content.size()),
                                   file.content_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void report_rendered(GObject* view, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::printf("rendered\n");
  std::fflush(stdout);
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(
      view,
      "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));", -1,
      nullptr, nullptr, nullptr, nullptr, report_rendered, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::signal(SIGTERM, [](int) { std::_Exit(0); });

  auto* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "lumivox-app", serve, nullptr, nullptr);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);

  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "lumivox-app://localhost/");
  gtk_main();
  g_object_unref(context);
  return 0;
}
