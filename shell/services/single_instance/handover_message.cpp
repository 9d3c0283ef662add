/*
 * Packs a launch's working folder and arguments into one string of NUL-ended fields and unpacks it
 * again, the first field being the folder.
 */
#include "handover_message.hpp"

namespace lumivox::shell {

std::string encode_handover(const handover_message& message) {
  std::string payload = message.working_folder;
  payload += '\0';
  for (const auto& argument : message.arguments) {
    payload += argument;
    payload += '\0';
  }
  return payload;
}

std::optional<handover_message> decode_handover(std::string_view payload) {
  if (payload.empty() || payload.back() != '\0') return std::nullopt;
  handover_message message;
  bool first = true;
  while (!payload.empty()) {
    // The payload ends in NUL, so find succeeds each round and end + 1 never passes the end.
    const auto end = payload.find('\0');
    std::string field(payload.substr(0, end));
    if (first)
      message.working_folder = std::move(field);
    else
      message.arguments.push_back(std::move(field));
    first = false;
    payload.remove_prefix(end + 1);
  }
  return message;
}

}  // namespace lumivox::shell
