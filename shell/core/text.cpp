/*
 * Checks, measures and repairs UTF-8, one character at a time. The three public functions rest on
 * the same sequence check, so they agree on what is valid; checking and measuring skip runs of
 * ASCII eight bytes at a time, while repairing does not.
 */
#include "text.hpp"

#include <cstdint>
#include <cstring>

namespace lumivox::shell {

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xe  ? 3
                             : (lead >> 3) == 0x1e ? 4
                                                   : 0;
  if (length == 0 || at + length > bytes.size()) return 0;
  if (length == 1) return 1;
  // Keeps the lead byte's payload bits: for C3 A9 the mask is 0x1f, leaving 3, and the next byte
  // makes it 3 * 64 + 41 = 0xe9.
  std::uint32_t code = lead & (0xff >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xc0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3f);
  }
  constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses characters written longer than needed (C0 80 would give 0, below 0x80), values past
  // Unicode's end and surrogate halves.
  if (code < minimum[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

// Large texts are mostly ASCII: they are stepped over eight such bytes at a time.
bool are_eight_ascii_bytes(std::string_view bytes, std::size_t at) {
  if (at + 8 > bytes.size()) return false;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes.data() + at, 8);
  return (word & 0x8080808080808080u) == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (are_eight_ascii_bytes(bytes, i)) {
      i += 8;
      continue;
    }
    const auto length = utf8_sequence_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

utf16_units_end utf8_bytes_of_utf16_units(std::string_view text, std::uint64_t units) {
  std::size_t at = 0;
  while (units > 0) {
    // Eight ASCII bytes are eight units, so the step is taken only while that many are still
    // wanted.
    if (units >= 8 && are_eight_ascii_bytes(text, at)) {
      at += 8;
      units -= 8;
      continue;
    }
    if (at == text.size()) return {at, "the parts are shorter than their lengths"};
    const auto length = utf8_sequence_length(text, at);
    if (length == 0) return {at, "a part is not valid UTF-8"};
    const std::uint64_t character_units = length == 4 ? 2 : 1;
    if (character_units > units) return {at, "a part's length ends inside a character"};
    at += length;
    units -= character_units;
  }
  return {at, nullptr};
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (const auto length = utf8_sequence_length(bytes, i)) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xef\xbf\xbd";
      // Moves on by one byte only, so E2 82 followed by A gives two replacement characters and
      // then A.
      ++i;
    }
  }
  return out;
}

}  // namespace lumivox::shell
