#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivox::shell {

// What a command sends back over the bridge. Failures travel as a JSON value (almost always a
// plain string) so the page's promise rejects with that value itself, not with an Error.
struct answer {
  // `parts` is JSON whose long texts travel as raw bytes after it, never escaped: the JSON text
  // with null in each text's place, a newline, the list of places and byte lengths
  // (`[[[0,"messages"],5500000]]`, keys and list indexes from the top) and a newline in `body`,
  // then the texts' bytes one after the other, as stored, in `texts`.
  enum class kind { json, bytes, failure, parts };

  kind type = kind::json;
  std::string body;        // JSON text for json and failure, raw bytes for bytes, the head of parts
  std::string texts = {};  // the texts of parts, sent right after the body

  static answer json(const nlohmann::json& value) { return {kind::json, value.dump()}; }
  static answer json_text(std::string text) { return {kind::json, std::move(text)}; }
  static answer null() { return {kind::json, "null"}; }
  static answer parts(std::string head, std::string texts) {
    return {kind::parts, std::move(head), std::move(texts)};
  }
  static answer bytes(std::string raw) { return {kind::bytes, std::move(raw)}; }
  static answer bytes(const std::vector<std::uint8_t>& raw) {
    return {kind::bytes, std::string(raw.begin(), raw.end())};
  }
  static answer error(std::string_view text) {
    return {kind::failure, nlohmann::json(text).dump()};
  }

  bool ok() const { return type != kind::failure; }
};

// One call from the page. `body` is the JSON argument object as sent, or the raw bytes of a file
// write, whose other arguments then come from `header_args`.
struct request {
  std::string command;
  std::string window_label = "main";
  bool from_local_page = true;  // served by this program, never a remote page
  std::string body;
  bool raw_body = false;
  nlohmann::json header_args = nlohmann::json::object();

  // The JSON arguments; throws std::invalid_argument when the body is not a JSON object.
  const nlohmann::json& args() const;
  // Arguments the transport has already assembled; args() answers them as they are.
  void set_args(nlohmann::json value) { parsed_ = std::move(value); }

 private:
  mutable std::optional<nlohmann::json> parsed_;
};

// Called exactly once per request, from any thread; the transport brings the answer home.
using reply = std::function<void(answer)>;

using command_handler = std::function<void(const std::shared_ptr<request>&, reply)>;

// Text of the bridge's own argument error.
std::string argument_error(std::string_view command, std::string_view argument,
                           std::string_view problem);

// The string argument `key`; throws std::invalid_argument with that error text when it is
// missing or not a string.
std::string string_argument(const request& call, const char* key);

}  // namespace lumivox::shell
