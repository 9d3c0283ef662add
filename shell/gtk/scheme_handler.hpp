#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/core/dispatcher.hpp"
#include "shell/core/page_files.hpp"

namespace lumivox::shell::gtk {

// Serves the embedded page on the page's own scheme and carries the bridge: a POST to the bridge
// path has its body read without blocking the main loop, goes to the dispatcher, and is answered
// on the main thread, at once when the handler answers there. Lives as long as the web context it
// is registered on.
class scheme_handler {
 public:
  scheme_handler(std::shared_ptr<dispatcher> bridge, const page_file_table& page);
  scheme_handler(const scheme_handler&) = delete;
  scheme_handler& operator=(const scheme_handler&) = delete;

  void register_on(WebKitWebContext* context, const std::string& scheme);

 private:
  struct pending_request;

  void handle(WebKitURISchemeRequest* request);
  void read_bridge_call(WebKitURISchemeRequest* request);
  static bool read_in_place(pending_request& pending);
  void read_body(std::unique_ptr<pending_request> pending);
  void dispatch_call(std::unique_ptr<pending_request> pending);

  std::shared_ptr<dispatcher> bridge_;
  const page_file_table& page_;
};

}  // namespace lumivox::shell::gtk
