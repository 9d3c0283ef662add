// Any request through the bridge's parsing: the command header, the argument header and the body
// in each of its forms. Every call ends in a request or in the bridge's own refusal text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/core/bridge_protocol.hpp"
#include "shell/core/text.hpp"

namespace {

using namespace lumivox::shell;

// Splits off the text before the first NUL; the rest, or nothing, stays in `input`.
std::string_view take_field(std::string_view& input) {
  const auto end = input.find('\0');
  const auto field = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  return field;
}

std::string percent_encode_all(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::uint64_t utf16_units(std::string_view utf8) {
  std::uint64_t units = 0;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xc0) != 0x80) units += c >= 0xf0 ? 2 : 1;
  }
  return units;
}

// Every text put in a place of `args` whose path the list of places names, in order.
std::uint64_t placed_units(const nlohmann::json& args, const nlohmann::json& places) {
  std::uint64_t units = 0;
  for (const auto& entry : places) {
    const nlohmann::json* slot = &args;
    for (const auto& step : entry[0])
      slot = step.is_string() ? &slot->at(step.get<std::string>())
                              : &slot->at(step.get<std::size_t>());
    if (!slot->is_string()) std::abort();
    const auto& text = slot->get_ref<const std::string&>();
    if (!is_valid_utf8(text)) std::abort();
    units += utf16_units(text);
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto form = static_cast<unsigned char>(input.front()) % 4;
  input.remove_prefix(1);
  const auto command = take_field(input);
  const auto args = take_field(input);
  const std::string_view types[] = {"application/json", bridge_protocol::raw_content_type,
                                    bridge_protocol::parts_content_type, ""};

  bridge_protocol::incoming call{std::string(command), std::nullopt, std::string(types[form]),
                                 std::string(input)};
  if (!args.empty()) call.args = std::string(args);
  const auto parsed = bridge_protocol::parse(call);
  if (const auto* refusal = std::get_if<std::string>(&parsed)) {
    if (refusal->empty()) std::abort();
    return 0;
  }
  const auto& request = *std::get<0>(parsed);
  if (command.empty() || !is_valid_utf8(request.command)) std::abort();
  if (request.command != bridge_protocol::percent_decode(command)) std::abort();
  if (request.raw_body != (form == 1)) std::abort();

  // The header's percent-encoding gives back any UTF-8 command exactly.
  if (is_valid_utf8(command) &&
      bridge_protocol::percent_decode(percent_encode_all(command)) != command)
    std::abort();

  try {
    // Services read the arguments and write them back as JSON; both must hold for any request.
    const auto& value = request.args();
    if (!value.is_object()) std::abort();
    value.dump();
  } catch (const std::invalid_argument&) {
    if (form == 1 || form == 2) std::abort();  // those forms were checked while parsing
  }

  if (form == 2) {
    // The texts section is shared out whole, each text in the place the list names.
    const auto first = call.body.find('\n');
    const auto second = call.body.find('\n', first + 1);
    const auto places = nlohmann::json::parse(call.body.substr(first + 1, second - first - 1));
    const std::string_view texts = std::string_view(call.body).substr(second + 1);
    if (placed_units(request.args(), places) != utf16_units(texts)) std::abort();
  }
  return 0;
}
