/*
 * Recognises an image format from its leading bytes alone. A constant table pairs byte patterns
 * with formats, and detect_format returns the format of the first pattern that matches. Several
 * patterns may name the same format, as for the two TIFF byte orders.
 */
#include "format.hpp"

#include <array>
#include <optional>

namespace lumivox::image {
namespace {

// -1 matches any byte.
struct signature {
  // Wider than a byte so that -1 can stand apart from all 256 byte values. Only the first `length`
  // entries count; the rest stay zero and are not compared.
  std::array<int, 12> bytes;
  std::size_t length;
  image_format format;
};

constexpr int any = -1;

// Builds a pattern from a string literal, leaving out its terminating zero: "GIF89a" has n = 7 and
// length 6. The cast to unsigned char keeps a high byte from turning negative and being taken for
// `any`.
template <std::size_t n>
constexpr signature make(const char (&text)[n], image_format format) {
  signature s{{}, n - 1, format};
  for (std::size_t i = 0; i + 1 < n; ++i) s.bytes[i] = static_cast<unsigned char>(text[i]);
  return s;
}

// Takes patterns with wildcards or unprintable bytes; like the literals, they may have at most 12
// entries.
constexpr signature make(std::initializer_list<int> bytes, image_format format) {
  signature s{{}, bytes.size(), format};
  std::size_t i = 0;
  for (int b : bytes) s.bytes[i++] = b;
  return s;
}

// Tried from top to bottom, so a pattern that is a prefix of another must come after it. The
// wildcards in the RIFF entry cover its size field; a RIFF file with another type at byte 8 does
// not match.
const std::array signatures = {
    make({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, image_format::png),
    make({0xFF, 0xD8, 0xFF}, image_format::jpeg),
    make("GIF89a", image_format::gif),
    make("GIF87a", image_format::gif),
    make({'R', 'I', 'F', 'F', any, any, any, any, 'W', 'E', 'B', 'P'}, image_format::webp),
    make({'M', 'M', 0x00, '*'}, image_format::tiff),
    make({'I', 'I', '*', 0x00}, image_format::tiff),
    make("DDS ", image_format::dds),
    make("BM", image_format::bmp),
    make({0x00, 0x00, 0x01, 0x00}, image_format::ico),
    make("#?RADIANCE", image_format::hdr),
    make({0x00, 0x00, any, any, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, image_format::avif),
    make({0x76, 0x2F, 0x31, 0x01}, image_format::openexr),
    make("qoif", image_format::qoi),
    make("P1", image_format::pnm),
    make("P2", image_format::pnm),
    make("P3", image_format::pnm),
    make("P4", image_format::pnm),
    make("P5", image_format::pnm),
    make("P6", image_format::pnm),
    make("P7", image_format::pnm),
    make("farbfeld", image_format::farbfeld),
};

bool matches(const signature& s, std::span<const std::uint8_t> data) {
  // Input shorter than the pattern is no match, so empty input ends up as unknown.
  if (data.size() < s.length) return false;
  for (std::size_t i = 0; i < s.length; ++i)
    if (s.bytes[i] != any && s.bytes[i] != data[i]) return false;
  return true;
}

}  // namespace

image_format detect_format(std::span<const std::uint8_t> data) {
  for (const auto& s : signatures)
    if (matches(s, data)) return s.format;
  return image_format::unknown;
}

}  // namespace lumivox::image
