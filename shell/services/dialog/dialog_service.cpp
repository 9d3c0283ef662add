/*
 * Turns the page's open and save commands into dialog requests and the chosen paths into answers.
 * Options are checked in full before the backend is called, so a malformed one throws and no
 * dialog appears. When the dialog closes, the callback converts the paths, records them as picked
 * and replies. The callback owns shared references to what it uses, because the backend may run it
 * later and on another thread.
 */
#include "dialog_service.hpp"

#include <stdexcept>

#include "shell/core/text.hpp"

namespace lumivox::shell {

namespace {

[[noreturn]] void refuse(const request& call, std::string_view argument, std::string_view problem) {
  throw std::invalid_argument(argument_error(call.command, argument, problem));
}

// A missing key and an explicit null both give the empty string; any other type is refused rather
// than converted.
std::string optional_string(const request& call, const nlohmann::json& options, const char* key) {
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) return {};
  if (!found->is_string()) refuse(call, key, "expected a string");
  return found->get<std::string>();
}

bool optional_bool(const request& call, const nlohmann::json& options, const char* key) {
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) return false;
  if (!found->is_boolean()) refuse(call, key, "expected true or false");
  return found->get<bool>();
}

std::vector<file_filter> read_filters(const request& call, const nlohmann::json& options) {
  const auto found = options.find("filters");
  if (found == options.end() || found->is_null()) return {};
  constexpr auto shape = "expected a list of {name, extensions}";
  if (!found->is_array()) refuse(call, "filters", shape);
  std::vector<file_filter> filters;
  for (const auto& entry : *found) {
    // Each key is tested before it is read, because indexing a constant JSON object with an absent
    // key is undefined behaviour.
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("extensions") || !entry["extensions"].is_array())
      refuse(call, "filters", shape);
    file_filter filter{entry["name"].get<std::string>(), {}};
    for (const auto& extension : entry["extensions"]) {
      if (!extension.is_string()) refuse(call, "filters", shape);
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

dialog_request read_dialog_request(const request& call, dialog_request::kind type) {
  dialog_request result;
  result.type = type;
  result.window_label = call.window_label;
  const auto& args = call.args();
  const auto found = args.find("options");
  // Options may be left out altogether; the request then carries just the type and the calling
  // window, with defaults for the rest.
  if (found == args.end() || found->is_null()) return result;
  if (!found->is_object()) refuse(call, "options", "expected an object");
  const auto& options = *found;
  result.title = optional_string(call, options, "title");
  result.filters = read_filters(call, options);
  result.default_path = optional_string(call, options, "defaultPath");
  // A save request does not read these two, so its "multiple" stays false and it is answered with
  // a single path.
  if (type == dialog_request::kind::open) {
    result.multiple = optional_bool(call, options, "multiple");
    result.directory = optional_bool(call, options, "directory");
  }
  return result;
}

void register_dialog_service(dispatcher& bridge, std::shared_ptr<dialog_backend> backend,
                             std::shared_ptr<picked_paths> picked) {
  const auto show = [backend, picked](dialog_request::kind type) {
    return [backend, picked, type](const std::shared_ptr<request>& call, reply done) {
      auto wanted = read_dialog_request(*call, type);
      // Read before the request is moved into the backend call; afterwards its fields can no
      // longer be relied on.
      const bool many = wanted.multiple;
      // Runs inside the backend's callback (a GTK signal in the program): it must not throw.
      backend->show(
          std::move(wanted), [picked, many, done](std::vector<std::filesystem::path> paths) {
            if (paths.empty()) return done(answer::null());
            auto list = nlohmann::json::array();
            for (const auto& path : paths) {
              // Serialising a JSON string that is not valid UTF-8 throws, so such a name is
              // answered with an error instead.
              if (!is_valid_utf8(path.native()))
                return done(answer::error(
                    "the chosen path cannot be given to the page: its name is not UTF-8 text"));
              list.push_back(path.native());
            }
            // Recorded only after each path has passed the check above, so a refused selection
            // adds nothing. It happens before the reply, so a page that uses the path as soon as
            // it is answered finds it accepted.
            for (const auto& path : paths) picked->add(path);
            done(many ? answer::json(list) : answer::json(list.front()));
          });
    };
  };
  bridge.add_service_command("plugin:dialog|open", show(dialog_request::kind::open));
  bridge.add_service_command("plugin:dialog|save", show(dialog_request::kind::save));
}

}  // namespace lumivox::shell
