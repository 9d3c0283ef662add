/*
 * Puts the program's window, web context and bridge together and runs the GTK main loop. run()
 * builds the window, calls the ready hooks and stays in the loop until the window's callback quits
 * it. Closing can pass through the page: it hears an event, stores its state and answers with a
 * command that comes back to close_window().
 */
#include "desktop_app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

#include "automation.hpp"
#include "event_delivery.hpp"
#include "main_thread.hpp"
#include "main_window.hpp"
#include "page_languages.hpp"
#include "scheme_handler.hpp"
#include "shell/core/gobject_ptr.hpp"

namespace lumivox::shell {

namespace {

constexpr std::string_view close_requested_event = "window-close-requested";

}  // namespace

// Members are built in this order, and scheme and delivery take the bridge and events declared
// above them, so those must stay first.
struct desktop_app::impl {
  desktop_settings settings;
  std::shared_ptr<dispatcher> bridge;
  std::shared_ptr<event_hub> events;
  gtk::scheme_handler scheme;
  gtk::event_delivery delivery;
  std::vector<std::function<void()>> ready_hooks;
  gobject_ptr<WebKitWebContext> context;
  std::optional<gtk::main_window> window;

  impl(desktop_settings s, std::shared_ptr<dispatcher> b, std::shared_ptr<event_hub> e,
       const page_file_table& page)
      : settings(std::move(s)),
        bridge(std::move(b)),
        events(std::move(e)),
        scheme(bridge, page),
        delivery(*events) {}

  std::string origin() const { return settings.scheme + "://" + settings.host; }

  // The page stores what it shows, then answers with plugin:window|close.
  bool ask_page_to_close() {
    // Without a listener no answer would come, so the caller is told not to wait.
    if (!events->has_listener(close_requested_event)) return false;
    events->emit(close_requested_event, nullptr);
    return true;
  }

  void create_window() {
    gobject_ptr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", settings.website_data.c_str(), "base-cache-directory",
        settings.website_cache.c_str(), nullptr));
    context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    scheme.register_on(context.get(), settings.scheme);
    gtk::set_page_languages(context.get());

    const bool automated = gtk::automation_requested();
    if (automated)
      gtk::allow_automation(context.get(), [this] { return window ? window->view() : nullptr; });
    window.emplace(
        settings.window, context.get(),
        gtk::web_view_options{.origin = origin(),
                              .controlled_by_automation = automated,
                              .report = settings.report,
                              .ask_page_to_close = [this] { return ask_page_to_close(); }},
        [this] {
          delivery.detach();
          gtk_main_quit();
        });
    delivery.attach(window->view());
    window->show();
  }
};

// Returns false when no display can be opened, where gtk_init would end the program.
bool init_gtk() { return gtk_init_check(nullptr, nullptr); }

desktop_app::desktop_app(desktop_settings settings, std::shared_ptr<dispatcher> bridge,
                         std::shared_ptr<event_hub> events, const page_file_table& page)
    : impl_(
          std::make_unique<impl>(std::move(settings), std::move(bridge), std::move(events), page)) {
  impl_->bridge->add_service_command("plugin:window|close", [this](const auto&, reply done) {
    // The call is answered first, as the window may be gone afterwards.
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
  // Hooks have to be added before run(), as the list is gone through just once.
  for (auto& hook : impl_->ready_hooks) hook();
  gtk_main();
  impl_->window->save_state();
}

void desktop_app::close_window() {
  // A caller may be on another thread, and GTK calls belong on the main one. The plain pointer
  // needs the app to be alive when this runs.
  gtk::post_to_main([self = impl_.get()] {
    if (self->window) self->window->close();
  });
}

}  // namespace lumivox::shell
