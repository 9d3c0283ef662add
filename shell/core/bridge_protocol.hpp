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
// Answers may come as parts too: the JSON, a newline, places with byte lengths, a newline, the
// texts' bytes (see answer::kind::parts), when the call's Accept header names the parts type.
// A large parts answer comes gzipped under its own type when the Accept header names that too.
inline constexpr std::string_view gzip_parts_content_type = "application/vnd.lumivox.parts+gzip";
inline constexpr std::size_t gzip_parts_threshold = 256 * 1024;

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
  std::string tail = {};  // sent right after the body: kept apart so that neither is copied
};

// Whether a call's Accept header takes answers with raw text parts. Callers that do not say so
// (scripts of the test kits posting plain fetches) get every answer as one JSON text.
bool accepts_parts(std::string_view accept);
bool accepts_gzip_parts(std::string_view accept);

// 200 with JSON, bytes or parts; a failure is 400 with its JSON value, which the page rejects
// with.
outgoing render(answer result, bool parts_accepted, bool gzip_accepted = false);

// A parts answer as one JSON text, its texts escaped into their places; bytes that are not UTF-8
// become U+FFFD as the page's decoder makes them. Throws std::invalid_argument on a head that is
// not framed as parts.
std::string parts_as_json(std::string_view head, std::string_view texts);

std::string percent_decode(std::string_view text);

}  // namespace lumivox::shell::bridge_protocol
