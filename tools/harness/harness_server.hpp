#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "host/page_services.hpp"
#include "scripted_backends.hpp"
#include "shell/core/page_files.hpp"

namespace lumivox::harness {

// One page's server-sent event stream.
class event_stream {
 public:
  void push(std::string message);
  // Waits up to `patience` for the next message: the message, an empty text when none came (so
  // the caller can check its client is still there), or nothing once closed.
  std::optional<std::string> pop(std::chrono::milliseconds patience);
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

// Test and development tool: serves the built page and the command bridge on 127.0.0.1 only.
// Every bridge call must carry the per-run token, as a cookie set by /__harness/enter or as
// the Lumivox-Token header.
// The harness's stand-ins for the desktop, which tests drive and read through /__harness/ routes.
struct harness_backends {
  std::shared_ptr<scripted_dialogs> dialogs = std::make_shared<scripted_dialogs>();
  std::shared_ptr<recorded_urls> urls = std::make_shared<recorded_urls>();
};

class harness_server {
 public:
  harness_server(host::page_services services, const shell::page_file_table& page,
                 std::string token, harness_backends backends);
  ~harness_server();

  // Binds to 127.0.0.1 on `port` (0 picks one) and answers until stop(); returns the port first
  // through `on_listening`.
  void run(int port, const std::function<void(int)>& on_listening);
  void stop();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace lumivox::harness
