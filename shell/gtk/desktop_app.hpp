#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/core/dispatcher.hpp"
#include "shell/core/events.hpp"
#include "shell/core/page_files.hpp"
#include "shell/gtk/window_settings.hpp"

namespace lumivox::shell {

struct desktop_settings {
  std::string scheme;  // the page's own URL scheme, e.g. "lumivox-app"
  std::string host;    // e.g. "localhost"
  window_settings window;
  std::filesystem::path website_data;  // local storage and IndexedDB
  std::filesystem::path website_cache;
  // Where the window reports what went wrong with the page (the log); may be empty.
  std::function<void(const std::string&)> report{};
};

// The GTK window with its web view, serving the embedded page and carrying the bridge. Every GTK
// and WebKit object lives on the thread that calls run().
class desktop_app {
 public:
  desktop_app(desktop_settings settings, std::shared_ptr<dispatcher> bridge,
              std::shared_ptr<event_hub> events, const page_file_table& page);
  ~desktop_app();
  desktop_app(const desktop_app&) = delete;
  desktop_app& operator=(const desktop_app&) = delete;

  // Runs once the window exists and the event loop is ready.
  void on_ready(std::function<void()> hook);

  // Creates the window, opens the start page and runs the event loop until the window closes.
  void run();

  // Thread-safe.
  void close_window();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// GTK needs the display before anything else; false when there is none.
bool init_gtk();

}  // namespace lumivox::shell
