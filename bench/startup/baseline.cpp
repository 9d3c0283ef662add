// startup_baseline <page folder>: one GTK window with a web view that loads index.html of the
// built page from the program's custom scheme, prints "rendered" once the first frame after the
// load is drawn, and runs until it is terminated.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::filesystem::path page_root;

std::string content_type(const std::filesystem::path& file) {
  const auto extension = file.extension().string();
  if (extension == ".html") return "text/html";
  if (extension == ".js") return "text/javascript";
  if (extension == ".css") return "text/css";
  if (extension == ".json") return "application/json";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  return "application/octet-stream";
}

// Serves the page folder; any other path gets the start page, as the program does.
void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  auto file = (page_root / path.substr(path.find_first_not_of('/') == std::string::npos ? path.size() : path.find_first_not_of('/'))).lexically_normal();
  if (path == "/" || !std::filesystem::is_regular_file(file) || file.string().rfind(page_root.string(), 0) != 0) {
    file = page_root / "index.html";
  }
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto* bytes = g_bytes_new(body.data(), body.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), content_type(file).c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void report_rendered(GObject* view, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::printf("rendered\n");
  std::fflush(stdout);
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));", -1, nullptr,
      nullptr, nullptr, nullptr, report_rendered, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: startup_baseline <page folder>\n");
    return 2;
  }
  page_root = std::filesystem::absolute(argv[1]).lexically_normal();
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
