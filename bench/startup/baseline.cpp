// startup_baseline: one GTK window of the program's size with a web view that loads a static
// screen from its custom scheme: the built page's index.html and style sheet, served by the same
// code, with the module script left out and a fixed Getting Started screen in place of the app.
// It prints "rendered after N ms" once the first frame after the load is drawn (N on the page's
// clock, from its navigation), and runs until terminated.
// The program's side of the comparison ends at its own first-screen log line, which comes after
// its first screen has loaded its data and drawn a frame.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "shell/core/page_files.hpp"

namespace {

// A screen like the program's first one: the top bar and the set-up steps, no data.
constexpr std::string_view static_screen = R"(<div id="app" class="flex h-screen flex-col">
  <div class="navbar bg-base-200 min-h-12"><span class="text-lg font-semibold">Getting Started</span></div>
  <main class="flex-1 overflow-auto p-4"><ul class="flex flex-col gap-3">
    <li class="card bg-base-100 shadow-sm"><div class="card-body"><h2 class="card-title">Connect to a model</h2><p>Add a generation preset</p></div></li>
    <li class="card bg-base-100 shadow-sm"><div class="card-body"><h2 class="card-title">Create a story</h2><p>Add a character or start an instruct chat</p></div></li>
    <li class="card bg-base-100 shadow-sm"><div class="card-body"><h2 class="card-title">Start chatting</h2><p>Open a chat</p></div></li>
  </ul></main>
</div>)";

// The built index.html with its module script taken out and the static screen in the mount point.
std::string static_index(std::string html) {
  const auto script = html.find("<script type=\"module\"");
  if (script != std::string::npos) html.erase(script, html.find("</script>", script) + 9 - script);
  const std::string mount = "<div id=\"app\"></div>";
  if (const auto at = html.find(mount); at != std::string::npos)
    html.replace(at, mount.size(), static_screen);
  return html;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  auto file = lumivox::shell::serve_page_path(lumivox::shell::embedded_page_files(), path);
  if (path == "/" || path == "/index.html") file.content = static_index(std::move(file.content));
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
  // The page's own clock starts with its navigation: the rest of the start is the native side's.
  const double page_ms = value && jsc_value_is_number(value) ? jsc_value_to_double(value) : -1;
  std::printf("rendered after %.0f ms\n", page_ms);
  std::fflush(stdout);
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(
      view,
      "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); "
      "return performance.now();",
      -1, nullptr, nullptr, nullptr, nullptr, report_rendered, nullptr);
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
