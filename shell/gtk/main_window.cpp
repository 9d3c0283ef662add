#include "main_window.hpp"

#include <iostream>
#include <memory>
#include <string_view>
#include <tuple>

#include "gobject_ptr.hpp"

namespace lumivox::shell::gtk {

namespace {

struct feature_list_unref {
  void operator()(WebKitFeatureList* features) const { webkit_feature_list_unref(features); }
};
using feature_list_ptr = std::unique_ptr<WebKitFeatureList, feature_list_unref>;

void disable_feature(WebKitSettings* web_settings, std::string_view identifier) {
  feature_list_ptr features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    auto* feature = webkit_feature_list_get(features.get(), i);
    if (identifier == webkit_feature_get_identifier(feature))
      webkit_settings_set_feature_enabled(web_settings, feature, FALSE);
  }
}

// A page whose process ends again this soon after a reload is not reloaded a second time.
constexpr auto again_at_once = std::chrono::seconds(10);

std::string_view termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded the memory limit";
    default:
      return "it was ended";
  }
}

}  // namespace

main_window::main_window(window_settings settings, WebKitWebContext* context,
                         web_view_options options, std::function<void()> closed)
    : settings_(std::move(settings)), options_(std::move(options)), closed_(std::move(closed)) {
  create_view(context);
  create_window();
}

void main_window::create_view(WebKitWebContext* context) {
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "is-controlled-by-automation",
                                       options_.controlled_by_automation, nullptr));
  auto* web_settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_access_clipboard(web_settings, TRUE);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  disable_feature(web_settings, "LinkPreconnect");
  const char* const cors_allowlist[] = {"http://*/*", "https://*/*", nullptr};
  webkit_web_view_set_cors_allowlist(view_, cors_allowlist);

  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return static_cast<main_window*>(self)->decide_policy(decision, type);
                   }),
                   this);
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        static_cast<main_window*>(self)->web_process_ended(reason);
      }),
      this);
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
}

void main_window::create_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* gtk_window = GTK_WINDOW(window_);
  gtk_window_set_title(gtk_window, settings_.title.c_str());
  gtk_window_set_default_size(gtk_window, settings_.width, settings_.height);
  gtk_window_set_resizable(gtk_window, TRUE);
  gtk_window_set_decorated(gtk_window, TRUE);
  gtk_window_set_role(gtk_window, settings_.label.c_str());
  set_icon();
  restore_state();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<main_window*>(data);
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                     self->closed_();
                   }),
                   this);
  g_signal_connect(window_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<main_window*>(self)->follow_state();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(
      window_, "window-state-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
        auto& state = static_cast<main_window*>(self)->kept_state_;
        state.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
        state.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        return FALSE;
      }),
      this);
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<main_window*>(self)->follow_state();
                     return FALSE;
                   }),
                   this);
}

void main_window::show() {
  webkit_web_view_load_uri(view_, (options_.origin + "/").c_str());
  gtk_widget_show_all(window_);
}

void main_window::close() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

bool main_window::decide_policy(WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type) const {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string_view uri =
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto own = options_.origin + "/";
  // The page stays on its own origin; outside links reach the system browser only through
  // the URL opener, which checks them against the permission table.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (uri.starts_with(own) || uri == options_.origin))
    return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

// As browsers do: a page whose process ended is reloaded once; if that one ends at once too, the
// user is told instead of looking at a blank window.
void main_window::web_process_ended(WebKitWebProcessTerminationReason reason) {
  const auto now = std::chrono::steady_clock::now();
  const bool again = last_reload_after_end_ && now - *last_reload_after_end_ < again_at_once;
  const auto what =
      std::string("The page's web process ended (") + std::string(termination_reason(reason)) + ")";
  if (options_.report)
    options_.report(
        what + (again ? " again at once; the page is not reloaded" : "; the page is reloaded"));
  if (again) {
    last_reload_after_end_.reset();
    return show_page_failure();
  }
  last_reload_after_end_ = now;
  webkit_web_view_reload(view_);
}

void main_window::show_page_failure() {
  if (!window_) return;
  auto* dialog =
      gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_CLOSE, "The page stopped working twice in a row.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Close %s and start it again.", settings_.title.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), settings_.title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

std::vector<screen_area> main_window::monitors() const {
  std::vector<screen_area> areas;
  auto* display = gtk_widget_get_display(window_);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  return areas;
}

void main_window::restore_state() {
  kept_state_ = {.width = settings_.width, .height = settings_.height};
  if (settings_.state_file.empty()) return;
  const auto saved = load_window_state(settings_.state_file, settings_.label);
  if (!saved) return;
  const auto plan = plan_restore(*saved, monitors());
  auto* gtk_window = GTK_WINDOW(window_);
  if (plan.size) {
    gtk_window_set_default_size(gtk_window, plan.size->first, plan.size->second);
    std::tie(kept_state_.width, kept_state_.height) = *plan.size;
  }
  if (plan.position) {
    gtk_window_move(gtk_window, plan.position->first, plan.position->second);
    std::tie(kept_state_.x, kept_state_.y) = *plan.position;
  }
  // Known before the first configure event, so a maximized size is not taken as the normal one.
  kept_state_.maximized = plan.maximized;
  kept_state_.fullscreen = plan.fullscreen;
  if (plan.maximized) gtk_window_maximize(gtk_window);
  if (plan.fullscreen) gtk_window_fullscreen(gtk_window);
}

// Size and position are kept only while the window is in its normal state.
void main_window::follow_state() {
  auto* gtk_window = GTK_WINDOW(window_);
  kept_state_.visible = gtk_widget_get_visible(window_);
  kept_state_.decorated = gtk_window_get_decorated(gtk_window);
  if (kept_state_.maximized || kept_state_.fullscreen) return;
  gtk_window_get_size(gtk_window, &kept_state_.width, &kept_state_.height);
  gtk_window_get_position(gtk_window, &kept_state_.x, &kept_state_.y);
}

void main_window::save_state() const {
  if (settings_.state_file.empty()) return;
  if (!save_window_state(settings_.state_file, settings_.label, kept_state_))
    std::cerr << "window state: cannot write " << settings_.state_file.string() << std::endl;
}

void main_window::set_icon() {
  if (settings_.icon_png.empty()) return;
  gobject_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  const auto& png = settings_.icon_png;
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr))
    gtk_window_set_icon(GTK_WINDOW(window_), gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

}  // namespace lumivox::shell::gtk
