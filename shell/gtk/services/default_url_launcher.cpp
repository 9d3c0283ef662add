/*
 * Opens a URL on the main thread through GIO's asynchronous launch and reports the outcome there
 * too. The callback travels as a heap copy through GIO's user data pointer until the launch ends.
 */
#include "default_url_launcher.hpp"

#include <gtk/gtk.h>

#include "shell/core/gobject_ptr.hpp"
#include "shell/gtk/main_thread.hpp"

namespace lumivox::shell::gtk {

namespace {

class gio_launcher final : public url_launcher {
 public:
  void launch(std::string url, launched done) override {
    post_to_main([url = std::move(url), done = std::move(done)]() mutable {
      // A launch context from the display lets the opened program take the focus.
      GdkDisplay* display = gdk_display_get_default();
      // Without a display the pointer stays null and the launch goes on without a context.
      gobject_ptr<GdkAppLaunchContext> context(display ? gdk_display_get_app_launch_context(display)
                                                       : nullptr);
      g_app_info_launch_default_for_uri_async(
          url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, nullptr,
          [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes back the callback released below, so that it is freed on either return.
            std::unique_ptr<launched> done(static_cast<launched*>(data));
            GError* raw = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &raw))
              return (*done)(std::nullopt);
            gerror_ptr error(raw);
            (*done)(std::string(error ? error->message : "the URL could not be opened"));
          },
          std::make_unique<launched>(std::move(done)).release());
    });
  }
};

}  // namespace

std::shared_ptr<url_launcher> default_url_launcher() { return std::make_shared<gio_launcher>(); }

}  // namespace lumivox::shell::gtk
