#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "invoke.hpp"

namespace lumivox::shell::bridge_protocol {

// A call is a POST to this path of the page's own origin. The command name travels
// percent-encoded in a header; the body is the JSON argument object, or the raw bytes of a file
// write or an image with the remaining arguments as percent-encoded JSON in a second header.
//
// Arguments that hold long texts travel as parts, so no text is escaped into JSON and parsed
// back: the body is the argument object with null in each text's place, a newline, the list of
// places and lengths (`[[["values",3],6000000]]`, keys and list indexes), a newline, then the
// UTF-8 bytes of every text one after the other. Lengths count UTF-16 code units, the page's own
// string length, so the page sends its texts as they are and the web view encodes them once.
inline constexpr std::string_view path = "/__bridge";
inline constexpr std::string_view command_header = "Lumivox-Command";
inline constexpr std::string_view args_header = "Lumivox-Args";
inline constexpr std::string_view raw_content_type = "application/octet-stream";
inline constexpr std::string_view parts_content_type = "application/vnd.lumivox.parts";

struct incoming {
  std::optional<std::string> command;  // header value as sent
  std::optional<std::string> args;     // header value as sent
  std::string content_type;
  std::string body;
};

// The request, or the text of why the call is malformed.
std::variant<std::shared_ptr<request>, std::string> parse(incoming call);

struct outgoing {
  int status;
  std::string content_type;
  std::string body;
};

// 200 with JSON or bytes; a failure is 400 with its JSON value, which the page rejects with.
outgoing render(const answer& result);

std::string percent_decode(std::string_view text);

}  // namespace lumivox::shell::bridge_protocol
