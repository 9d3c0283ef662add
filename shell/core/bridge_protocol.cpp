#include "bridge_protocol.hpp"

#include "page_files.hpp"

namespace lumivox::shell::bridge_protocol {

std::string percent_decode(std::string_view text) { return percent_decode_lossy(text); }

std::variant<std::shared_ptr<request>, std::string> parse(incoming call) {
  if (!call.command || call.command->empty()) return std::string("missing command name");
  auto parsed = std::make_shared<request>();
  parsed->command = percent_decode(*call.command);
  if (call.content_type.starts_with(raw_content_type)) {
    parsed->raw_body = true;
    if (call.args) {
      auto args = nlohmann::json::parse(percent_decode(*call.args), nullptr, false);
      if (args.is_discarded() || !args.is_object())
        return "invalid args for command " + parsed->command + ": the header is not a JSON object";
      parsed->header_args = std::move(args);
    }
  }
  parsed->body = std::move(call.body);
  return parsed;
}

outgoing render(const answer& result) {
  switch (result.type) {
    case answer::kind::json:
      return {200, "application/json", result.body};
    case answer::kind::bytes:
      return {200, std::string(raw_content_type), result.body};
    case answer::kind::failure:
      break;
  }
  return {400, "application/json", result.body};
}

}  // namespace lumivox::shell::bridge_protocol
