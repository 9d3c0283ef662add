/*
 * Builds a GTK window around one WebKit view and steers its navigation and closing through
 * signals. The constructor makes the view first, then the window that takes it in, and connects
 * handlers that reach the object through a raw pointer. A close, whether from the window manager,
 * a script or close(), goes through the close_handshake. The window's destruction clears the
 * window and view pointers, then runs the callback given to the constructor.
 */
#include "main_window.hpp"

#include <chrono>
#include <memory>
#include <string_view>

#include "shell/core/gobject_ptr.hpp"

namespace lumivox::shell::gtk {

namespace {

struct feature_list_unref {
  void operator()(WebKitFeatureList* features) const { webkit_feature_list_unref(features); }
};
using feature_list_ptr = std::unique_ptr<WebKitFeatureList, feature_list_unref>;

// Walks the features of the WebKit in use and switches off the one with this identifier. An
// identifier that this WebKit does not know matches nothing, and the settings stay as they were.
void disable_feature(WebKitSettings* web_settings, std::string_view identifier) {
  feature_list_ptr features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    auto* feature = webkit_feature_list_get(features.get(), i);
    if (identifier == webkit_feature_get_identifier(feature))
      webkit_settings_set_feature_enabled(web_settings, feature, FALSE);
  }
}

// Long enough to store a long chat's last reply, short enough that a hung page is not noticed.
constexpr auto close_patience = std::chrono::seconds(3);

}  // namespace

main_window::main_window(window_settings settings, WebKitWebContext* context,
                         web_view_options options, std::function<void()> closed)
    : settings_(std::move(settings)), options_(std::move(options)), closed_(std::move(closed)) {
  // The order counts: create_window() puts view_ into the window and hands it to the recovery.
  create_view(context);
  create_window();
}

void main_window::create_view(WebKitWebContext* context) {
  // Both properties can be set only at construction, so the view is made with g_object_new rather
  // than set up afterwards.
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
  // A close asked of the view (WebDriver's, a script's) is the window's close.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     static_cast<main_window*>(self)->close();
                   }),
                   this);
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     // No view is returned, so a page's request for a new window opens none.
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
  state_.emplace(gtk_window, settings_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  recovery_.emplace(view_, gtk_window, settings_.title, options_.report);
  closing_.emplace(gtk_window, options_.ask_page_to_close, close_patience);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<main_window*>(data);
                     // Cleared before closed_ runs, so that view() already gives null there.
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                     self->closed_();
                   }),
                   this);
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<main_window*>(data);
                     self->state_->follow();
                     // True stops GTK's default, which destroys the window; false lets it go
                     // ahead.
                     return self->closing_->hold();
                   }),
                   this);
}

void main_window::show() {
  webkit_web_view_load_uri(view_, (options_.origin + "/").c_str());
  gtk_widget_show_all(window_);
}

void main_window::close() {
  // Empty until create_window() has filled it, though the view's close signal is connected
  // earlier.
  if (closing_) closing_->close();
}

bool main_window::decide_policy(WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type) const {
  // False leaves the decision to WebKit. Responses must leave here, as their decision object is no
  // navigation decision and the cast below would not hold.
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
  // Reached by navigations to another origin and by new-window requests, even those for the page's
  // own origin.
  webkit_policy_decision_ignore(decision);
  return true;
}

void main_window::save_state() const {
  if (state_) state_->save();
}

void main_window::set_icon() {
  if (settings_.icon_png.empty()) return;
  // Closing the loader finishes the decoding, so the pixbuf is taken only after both calls
  // succeed. The window keeps its own reference, as the loader's goes with it. Data that is no
  // valid PNG sets no icon.
  gobject_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  const auto& png = settings_.icon_png;
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr))
    gtk_window_set_icon(GTK_WINDOW(window_), gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

}  // namespace lumivox::shell::gtk
