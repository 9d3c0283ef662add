/*
 * Gives commands their arguments as JSON and words the errors for bad ones. The body is parsed on
 * the first args() call and the result kept, so string_argument can look up several keys at the
 * cost of one parse.
 */
#include "invoke.hpp"

#include <stdexcept>

namespace lumivox::shell {

const nlohmann::json& request::args() const {
  if (!parsed_) {
    if (raw_body) {
      parsed_ = header_args;
    } else if (body.empty()) {
      parsed_ = nlohmann::json::object();
    } else {
      // Passing false makes bad JSON come back as a discarded value instead of a parse exception,
      // so syntax errors and non-objects such as [1] share one message.
      auto value = nlohmann::json::parse(body, nullptr, false);
      if (value.is_discarded() || !value.is_object())
        throw std::invalid_argument("invalid args for command " + command +
                                    ": the arguments must be a JSON object");
      parsed_ = std::move(value);
    }
  }
  return *parsed_;
}

std::string argument_error(std::string_view command, std::string_view argument,
                           std::string_view problem) {
  std::string text = "invalid args `";
  text += argument;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += problem;
  return text;
}

std::string string_argument(const request& call, const char* key) {
  const auto& args = call.args();
  const auto found = args.find(key);
  if (found == args.end())
    throw std::invalid_argument(
        argument_error(call.command, key, std::string("missing required key ") + key));
  if (!found->is_string())
    throw std::invalid_argument(argument_error(call.command, key, "expected a string"));
  return found->get<std::string>();
}

}  // namespace lumivox::shell
