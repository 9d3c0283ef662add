#include "desktop_app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <iostream>
#include <string_view>
#include <tuple>

#include "gobject_ptr.hpp"
#include "main_thread.hpp"
#include "shell/core/bridge_protocol.hpp"
#include "shell/services/window_state/window_state_file.hpp"

namespace lumivox::shell {

namespace {

using gtk::gbytes_ptr;
using gtk::gerror_ptr;
using gtk::gobject_ptr;

// Keeps the WebKit request alive until its answer is sent on the main thread.
struct pending_request {
  gobject_ptr<WebKitURISchemeRequest> request;
  gobject_ptr<GInputStream> body_stream;
  std::string body;
};

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            std::string body) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  gobject_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  gobject_ptr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Without the header in this list, the page's response.headers has no content type.
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

struct desktop_app::impl {
  desktop_settings settings;
  std::shared_ptr<dispatcher> bridge;
  std::shared_ptr<event_hub> events;
  const page_file_table& page;
  std::vector<std::function<void()>> ready_hooks;
  GtkWidget* window = nullptr;  // owned by GTK; destroyed when closed
  WebKitWebView* view = nullptr;
  window_state kept_state;  // followed while the window lives, written at exit

  impl(desktop_settings s, std::shared_ptr<dispatcher> b, std::shared_ptr<event_hub> e,
       const page_file_table& p)
      : settings(std::move(s)), bridge(std::move(b)), events(std::move(e)), page(p) {}

  std::string origin() const { return settings.scheme + "://" + settings.host; }

  void handle_scheme(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (method && std::strcmp(method, "POST") == 0 && path == bridge_protocol::path)
      return read_bridge_call(request);
    try {
      auto file = serve_page_path(page, path);
      finish(request, 200, file.content_type, std::move(file.content));
    } catch (const std::exception& error) {
      finish(request, 500, "text/plain; charset=utf-8", error.what());
    }
  }

  // Reads the body without blocking the main loop, then dispatches.
  void read_bridge_call(WebKitURISchemeRequest* request) {
    auto pending = std::make_unique<pending_request>();
    pending->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    pending->body_stream.reset(webkit_uri_scheme_request_get_http_body(request));
    if (!pending->body_stream) return dispatch_call(std::move(pending));
    read_more(std::move(pending));
  }

  void read_more(std::unique_ptr<pending_request> pending) {
    auto* stream = pending->body_stream.get();
    struct read_context {
      impl* self;
      std::unique_ptr<pending_request> pending;
    };
    auto* context = new read_context{this, std::move(pending)};
    g_input_stream_read_bytes_async(
        stream, 256 * 1024, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<read_context> context(static_cast<read_context*>(data));
          GError* raw_error = nullptr;
          gbytes_ptr chunk(
              g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw_error));
          gerror_ptr error(raw_error);
          if (error || !chunk) {
            finish(context->pending->request.get(), 400, "application/json",
                   nlohmann::json("could not read the request body").dump());
            return;
          }
          gsize size = 0;
          const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
          if (size == 0) return context->self->dispatch_call(std::move(context->pending));
          context->pending->body.append(data_bytes, size);
          context->self->read_more(std::move(context->pending));
        },
        context);
  }

  void dispatch_call(std::unique_ptr<pending_request> pending) {
    auto* headers = webkit_uri_scheme_request_get_http_headers(pending->request.get());
    bridge_protocol::incoming call;
    call.command = header(headers, bridge_protocol::command_header.data());
    call.args = header(headers, bridge_protocol::args_header.data());
    call.content_type = header(headers, "Content-Type").value_or("");
    call.body = std::move(pending->body);
    auto parsed = bridge_protocol::parse(std::move(call));
    std::shared_ptr<pending_request> shared(std::move(pending));
    if (auto* failure = std::get_if<std::string>(&parsed)) {
      finish(shared->request.get(), 400, "application/json", nlohmann::json(*failure).dump());
      return;
    }
    bridge->dispatch(std::get<std::shared_ptr<request>>(parsed), [shared](answer result) {
      gtk::post_to_main([shared, result = std::move(result)] {
        auto out = bridge_protocol::render(result);
        finish(shared->request.get(), out.status, out.content_type, std::move(out.body));
      });
    });
  }

  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string_view uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto own = origin() + "/";
    // The page stays on its own origin; outside links reach the system browser only through
    // the URL opener, which checks them against the permission table.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (uri.starts_with(own) || uri == origin()))
      return false;
    webkit_policy_decision_ignore(decision);
    return true;
  }

  void deliver_event(const std::string& message) {
    gtk::post_to_main([this, message] {
      if (!view) return;
      GVariantDict arguments;
      g_variant_dict_init(&arguments, nullptr);
      g_variant_dict_insert(&arguments, "message", "s", message.c_str());
      webkit_web_view_call_async_javascript_function(
          view, "window.__lumivoxNativeEvent?.(message);", -1, g_variant_dict_end(&arguments),
          nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  void create_window() {
    gobject_ptr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", settings.website_data.c_str(), "base-cache-directory",
        settings.website_cache.c_str(), nullptr));
    gobject_ptr<WebKitWebContext> context(
        webkit_web_context_new_with_website_data_manager(data_manager.get()));
    webkit_web_context_register_uri_scheme(
        context.get(), settings.scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
          static_cast<impl*>(self)->handle_scheme(request);
        },
        this, nullptr);

    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context.get()));
    auto* web_settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_access_clipboard(web_settings, TRUE);
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    disable_feature(web_settings, "LinkPreconnect");
    const char* const cors_allowlist[] = {"http://*/*", "https://*/*", nullptr};
    webkit_web_view_set_cors_allowlist(view, cors_allowlist);

    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                       return static_cast<impl*>(self)->decide_policy(decision, type);
                     }),
                     this);
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), settings.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings.window.width, settings.window.height);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), TRUE);
    gtk_window_set_role(GTK_WINDOW(window), settings.window.label.c_str());
    set_icon();
    restore_state();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<impl*>(self)->window = nullptr;
                       static_cast<impl*>(self)->view = nullptr;
                       gtk_main_quit();
                     }),
                     this);

    g_signal_connect(window, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<impl*>(self)->follow_state();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(
        window, "window-state-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
          auto& state = static_cast<impl*>(self)->kept_state;
          state.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
          state.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
          return FALSE;
        }),
        this);
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<impl*>(self)->follow_state();
                       return FALSE;
                     }),
                     this);

    events->set_delivery([this](const std::string& message) { deliver_event(message); });
    webkit_web_view_load_uri(view, (origin() + "/").c_str());
    gtk_widget_show_all(window);
  }

  std::vector<screen_area> monitors() const {
    std::vector<screen_area> areas;
    auto* display = gtk_widget_get_display(window);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle area;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
      areas.push_back({area.x, area.y, area.width, area.height});
    }
    return areas;
  }

  void restore_state() {
    kept_state = {.width = settings.window.width, .height = settings.window.height};
    if (settings.window.state_file.empty()) return;
    const auto saved = load_window_state(settings.window.state_file, settings.window.label);
    if (!saved) return;
    const auto plan = plan_restore(*saved, monitors());
    auto* gtk_window = GTK_WINDOW(window);
    if (plan.size) {
      gtk_window_set_default_size(gtk_window, plan.size->first, plan.size->second);
      std::tie(kept_state.width, kept_state.height) = *plan.size;
    }
    if (plan.position) {
      gtk_window_move(gtk_window, plan.position->first, plan.position->second);
      std::tie(kept_state.x, kept_state.y) = *plan.position;
    }
    // Known before the first configure event, so a maximized size is not taken as the normal one.
    kept_state.maximized = plan.maximized;
    kept_state.fullscreen = plan.fullscreen;
    if (plan.maximized) gtk_window_maximize(gtk_window);
    if (plan.fullscreen) gtk_window_fullscreen(gtk_window);
  }

  // Size and position are kept only while the window is in its normal state.
  void follow_state() {
    auto* gtk_window = GTK_WINDOW(window);
    kept_state.visible = gtk_widget_get_visible(window);
    kept_state.decorated = gtk_window_get_decorated(gtk_window);
    if (kept_state.maximized || kept_state.fullscreen) return;
    gtk_window_get_size(gtk_window, &kept_state.width, &kept_state.height);
    gtk_window_get_position(gtk_window, &kept_state.x, &kept_state.y);
  }

  void save_state() const {
    if (settings.window.state_file.empty()) return;
    if (!save_window_state(settings.window.state_file, settings.window.label, kept_state))
      std::cerr << "window state: cannot write " << settings.window.state_file.string()
                << std::endl;
  }

  void set_icon() {
    if (settings.window.icon_png.empty()) return;
    gobject_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    const auto& png = settings.window.icon_png;
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr))
      gtk_window_set_icon(GTK_WINDOW(window), gdk_pixbuf_loader_get_pixbuf(loader.get()));
  }

  static void disable_feature(WebKitSettings* web_settings, std::string_view identifier) {
    auto* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      auto* feature = webkit_feature_list_get(features, i);
      if (identifier == webkit_feature_get_identifier(feature))
        webkit_settings_set_feature_enabled(web_settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
  }
};

bool init_gtk() { return gtk_init_check(nullptr, nullptr); }

desktop_app::desktop_app(desktop_settings settings, std::shared_ptr<dispatcher> bridge,
                         std::shared_ptr<event_hub> events, const page_file_table& page)
    : impl_(
          std::make_unique<impl>(std::move(settings), std::move(bridge), std::move(events), page)) {
  impl_->bridge->add_service_command("plugin:window|close", [this](const auto&, reply done) {
    done(answer::null());
    close_window();
  });
}

desktop_app::~desktop_app() = default;

void desktop_app::on_ready(std::function<void()> hook) {
  impl_->ready_hooks.push_back(std::move(hook));
}

void desktop_app::run() {
  impl_->create_window();
  for (auto& hook : impl_->ready_hooks) hook();
  gtk_main();
  impl_->save_state();
}

void desktop_app::close_window() {
  gtk::post_to_main([self = impl_.get()] {
    if (self->window) gtk_window_close(GTK_WINDOW(self->window));
  });
}

}  // namespace lumivox::shell
