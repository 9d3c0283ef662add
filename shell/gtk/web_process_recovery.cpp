#include "web_process_recovery.hpp"

#include <string_view>

namespace lumivox::shell::gtk {

namespace {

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

web_process_recovery::web_process_recovery(WebKitWebView* view, GtkWindow* window,
                                           std::string title,
                                           std::function<void(const std::string&)> report)
    : view_(view), window_(window), title_(std::move(title)), report_(std::move(report)) {
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        static_cast<web_process_recovery*>(self)->ended(reason);
      }),
      this);
  // The view goes with the window; nothing is left to reload after it.
  g_signal_connect(GTK_WIDGET(window_), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* recovery = static_cast<web_process_recovery*>(self);
                     recovery->view_ = nullptr;
                     recovery->window_ = nullptr;
                   }),
                   this);
}

void web_process_recovery::ended(WebKitWebProcessTerminationReason reason) {
  if (!view_) return;
  const auto now = std::chrono::steady_clock::now();
  const bool again = last_reload_ && now - *last_reload_ < again_at_once;
  const auto what =
      std::string("The page's web process ended (") + std::string(termination_reason(reason)) + ")";
  if (report_)
    report_(what + (again ? " again at once; the page is not reloaded" : "; the page is reloaded"));
  if (again) {
    last_reload_.reset();
    return show_failure();
  }
  last_reload_ = now;
  // A process that ended before the first page committed leaves no history entry, and a reload
  // then loads nothing: the window would stay blank. The address still being loaded is loaded
  // again instead.
  const char* address = webkit_web_view_get_uri(view_);
  if (!webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_)) &&
      address)
    return webkit_web_view_load_uri(view_, std::string(address).c_str());
  webkit_web_view_reload(view_);
}

void web_process_recovery::show_failure() {
  auto* dialog =
      gtk_message_dialog_new(window_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_CLOSE, "The page stopped working twice in a row.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Close %s and start it again.", title_.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title_.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace lumivox::shell::gtk
