/*
 * Answers the host's commands by comparing the command name with each known one. Returning true
 * means the call is taken: `done` has been called or moved into the image code, and the caller
 * must not use it again. Returning false leaves `done` untouched, so the caller can still answer.
 */
#include "command_handler.hpp"

#include <cstdlib>

#include "image/image_uploads.hpp"
#include "image/process_image.hpp"
#include "shell/core/text.hpp"

namespace lumivox::host {

namespace {

shell::answer get_display() {
  const char* value = std::getenv("GDK_BACKEND");
  // JSON text must be UTF-8, so a value with other bytes is answered like an unset variable.
  if (!value || !shell::is_valid_utf8(value)) return shell::answer::json("unknown");
  return shell::answer::json(value);
}

// Images are decoded off the main thread, one at a time, so answers keep the order of the calls
// while the window stays responsive.
image::process_image_worker& image_worker() {
  // Created by the first call that needs it and shared by all later ones, which is what puts the
  // images in a single queue.
  static image::process_image_worker worker;
  return worker;
}

image::image_uploads& image_uploads() {
  static image::image_uploads uploads;
  return uploads;
}

}  // namespace

bool handle_invoke(const std::shared_ptr<shell::request>& call, shell::reply& done) {
  if (call->command == "process_image") {
    image_worker().submit(call, std::move(done));
    return true;
  }
  if (call->command == "process_image_start") {
    done(image_uploads().start(*call));
    return true;
  }
  if (call->command == "process_image_part") {
    done(image_uploads().part(*call));
    return true;
  }
  if (call->command == "process_image_end") {
    image_uploads().end(*call, std::move(done));
    return true;
  }
  if (call->command == "get_display") {
    done(get_display());
    return true;
  }
  return false;
}

void install_command_handler(shell::dispatcher& bridge, const service_settings& service) {
  // The settings become JSON once, at installation, and the lambda owns the result, so it does not
  // depend on `service` outliving this call.
  bridge.set_own_fallback([service_json = service.to_json()](
                              const std::shared_ptr<shell::request>& call, shell::reply& done) {
    if (call->command == "service_settings") {
      done(shell::answer::json(service_json));
      return true;
    }
    return handle_invoke(call, done);
  });
}

}  // namespace lumivox::host
