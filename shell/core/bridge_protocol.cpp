/*
 * Translates between the transport's messages and the dispatcher's requests and answers. parse
 * chooses by content type how to read a call and returns malformed input as text, while render
 * chooses the form of an answer from its kind and what the caller accepts. Long texts travel
 * outside the JSON in both directions, and part_slot finds the null that each one replaces.
 */
#include "bridge_protocol.hpp"

#include <stdexcept>

#include "gzip.hpp"
#include "page_files.hpp"
#include "text.hpp"

namespace lumivox::shell::bridge_protocol {

std::string percent_decode(std::string_view text) { return percent_decode_lossy(text); }

namespace {

// The slot a part goes to: keys and indexes from the argument object down, holding null.
nlohmann::json* part_slot(nlohmann::json& args, const nlohmann::json& place) {
  // An empty path is refused, since it would name the whole argument object.
  if (!place.is_array() || place.empty()) return nullptr;
  nlohmann::json* slot = &args;
  for (const auto& step : place) {
    // For ["values",3] the first step enters the key "values" and the second takes element 3 of
    // that list. A missing key, an index past the end or a step of the wrong type ends the search.
    if (step.is_string() && slot->is_object()) {
      const auto found = slot->find(step.get<std::string>());
      if (found == slot->end()) return nullptr;
      slot = &*found;
    } else if (step.is_number_unsigned() && slot->is_array() &&
               step.get<std::uint64_t>() < slot->size()) {
      slot = &(*slot)[step.get<std::size_t>()];
    } else {
      return nullptr;
    }
  }
  // Demanding null also refuses a place listed twice, because the first text has already filled
  // it.
  return slot->is_null() ? slot : nullptr;
}

using assembled = std::variant<nlohmann::json, std::string>;

// Both alternatives can be built from a C string, so the index states that this is the failure
// text.
assembled refuse(const char* why) { return assembled(std::in_place_index<1>, why); }

// The argument object with every text part put in its place, or why the body is malformed.
assembled assemble_parts(std::string_view body) {
  // The first newline can end the arguments because JSON escapes newlines inside strings; the
  // sender must therefore write the object on one line.
  const auto args_end = body.find('\n');
  const auto places_end =
      args_end == std::string_view::npos ? std::string_view::npos : body.find('\n', args_end + 1);
  if (places_end == std::string_view::npos) return refuse("the parts body has no list of places");
  auto args = nlohmann::json::parse(body.substr(0, args_end), nullptr, false);
  if (args.is_discarded() || !args.is_object())
    return refuse("the arguments must be a JSON object");
  const auto places =
      nlohmann::json::parse(body.substr(args_end + 1, places_end - args_end - 1), nullptr, false);
  if (places.is_discarded() || !places.is_array())
    return refuse("the list of places is not a JSON list");
  std::string_view texts = body.substr(places_end + 1);
  for (const auto& entry : places) {
    if (!entry.is_array() || entry.size() != 2 || !entry[1].is_number_unsigned())
      return refuse("a place is not a pair of a path and a byte length");
    auto* slot = part_slot(args, entry[0]);
    if (!slot) return refuse("a part's place is not a null argument");
    // The length counts UTF-16 units but the body holds UTF-8, so it is converted first: "é€" is 2
    // units and 5 bytes.
    const auto end = utf8_bytes_of_utf16_units(texts, entry[1].get<std::uint64_t>());
    if (end.problem) return refuse(end.problem);
    *slot = std::string(texts.substr(0, end.bytes));
    // Dropping the used bytes puts the next text at the front, so texts must come in the order of
    // their places.
    texts.remove_prefix(end.bytes);
  }
  if (!texts.empty()) return refuse("the parts are longer than their lengths");
  return args;
}

}  // namespace

std::variant<std::shared_ptr<request>, std::string> parse(incoming call) {
  if (!call.command || call.command->empty()) return std::string("missing command name");
  auto parsed = std::make_shared<request>();
  parsed->command = percent_decode(*call.command);
  if (call.content_type.starts_with(parts_content_type)) {
    auto args = assemble_parts(call.body);
    if (auto* failure = std::get_if<std::string>(&args))
      return "invalid args for command " + parsed->command + ": " + *failure;
    // The body stays empty for a parts call: its texts are now inside the arguments.
    parsed->set_args(std::move(std::get<nlohmann::json>(args)));
    return parsed;
  }
  if (call.content_type.starts_with(raw_content_type)) {
    parsed->raw_body = true;
    if (call.args) {
      auto args = nlohmann::json::parse(percent_decode(*call.args), nullptr, false);
      if (args.is_discarded() || !args.is_object())
        return "invalid args for command " + parsed->command + ": the header is not a JSON object";
      parsed->header_args = std::move(args);
    }
  }
  // Raw bytes and any other body are handed on as they came; JSON arguments are not checked here.
  parsed->body = std::move(call.body);
  return parsed;
}

// The gzip type's name begins with this one, so a header naming only the gzip type passes both
// checks.
bool accepts_parts(std::string_view accept) {
  return accept.find(parts_content_type) != std::string_view::npos;
}

bool accepts_gzip_parts(std::string_view accept) {
  return accept.find(gzip_parts_content_type) != std::string_view::npos;
}

outgoing render(answer result, bool parts_accepted, bool gzip_accepted) {
  switch (result.type) {
    case answer::kind::json:
      return {200, "application/json", std::move(result.body)};
    case answer::kind::bytes:
      return {200, std::string(raw_content_type), std::move(result.body)};
    case answer::kind::parts:
      // The threshold applies to the uncompressed total: a head of 1,000 bytes with 261,144 bytes
      // of texts reaches 262,144 and is gzipped.
      if (parts_accepted && gzip_accepted &&
          result.body.size() + result.texts.size() >= gzip_parts_threshold)
        return {200, std::string(gzip_parts_content_type), gzip(result.body, result.texts)};
      if (parts_accepted)
        return {200, std::string(parts_content_type), std::move(result.body),
                std::move(result.texts)};
      try {
        // For callers that do not take parts. A badly framed answer throws, and becomes a 400
        // whose body is the message as a JSON string.
        return {200, "application/json", parts_as_json(result.body, result.texts)};
      } catch (const std::exception& error) {
        return {400, "application/json", nlohmann::json(error.what()).dump()};
      }
    case answer::kind::failure:
      break;
  }
  return {400, "application/json", std::move(result.body)};
}

std::string parts_as_json(std::string_view head, std::string_view texts) {
  const auto value_end = head.find('\n');
  if (value_end == std::string_view::npos || !head.ends_with('\n'))
    throw std::invalid_argument("the answer has no list of places");
  auto value = nlohmann::json::parse(head.substr(0, value_end));
  // The 2 leaves out both newlines: with a 10-byte value and 11 bytes of places, head is 23 bytes
  // and 23 - 10 - 2 = 11.
  const auto places =
      nlohmann::json::parse(head.substr(value_end + 1, head.size() - value_end - 2));
  for (const auto& entry : places) {
    auto* slot = part_slot(value, entry.at(0));
    // Lengths in answers count bytes, unlike those in calls, so they are used without conversion.
    const auto bytes = entry.at(1).get<std::size_t>();
    if (!slot || bytes > texts.size()) throw std::invalid_argument("a part does not fit its place");
    *slot = std::string(texts.substr(0, bytes));
    texts.remove_prefix(bytes);
  }
  // The default error handler would throw on bytes that are not UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumivox::shell::bridge_protocol
