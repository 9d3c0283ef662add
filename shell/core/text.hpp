#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumivox::shell {

bool is_valid_utf8(std::string_view bytes);

// Where a UTF-8 text's first `units` UTF-16 code units end, in bytes: a character outside the
// Basic Multilingual Plane counts two units, every other character one.
struct utf16_units_end {
  std::size_t bytes = 0;
  // Why there is no such end (the text is not UTF-8, runs out, or the count splits a character).
  const char* problem = nullptr;
};
utf16_units_end utf8_bytes_of_utf16_units(std::string_view text, std::uint64_t units);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace lumivox::shell
