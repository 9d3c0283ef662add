/*
 * Decodes Radiance HDR pictures to float RGB. Text lines are read up to a blank one, then the
 * resolution line gives the size, and the rest is scanlines. Each scanline is expanded into a
 * reused buffer of four bytes per pixel, three mantissas and a shared exponent, and then converted
 * to floats in the same order.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "byte_reader.hpp"
#include "decoders.hpp"

namespace lumivox::image {
namespace {

constexpr const char* truncated = "The Radiance HDR file is truncated";

// Counts up to the newline, then goes back and takes the line whole. The view points into the
// input and leaves the newline out; a last line without one is a truncation error.
std::string_view next_line(byte_reader& in) {
  const std::size_t start = in.position();
  std::size_t length = 0;
  while (in.u8() != '\n') ++length;
  in.seek(start);
  auto bytes = in.take(length + 1);
  return {reinterpret_cast<const char*>(bytes.data()), length};
}

std::uint32_t parse_size(std::string_view text) {
  // Nine digits at most, so the value, up to 999999999, fits 32 bits.
  if (text.empty() || text.size() > 9) throw decode_error("Invalid Radiance HDR resolution");
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw decode_error("Invalid Radiance HDR resolution");
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// One scanline of RGBE quadruples: flat, old run-length, or the adaptive per-channel form.
void read_scanline(byte_reader& in, std::uint32_t width, std::uint8_t* out) {
  const std::size_t start = in.position();
  if (width >= 8 && width < 0x8000 && in.remaining() >= 4) {
    auto head = in.take(4);
    // The adaptive form opens with 2, 2 and the width in two bytes: 2, 2, 4, 0 announces 1024
    // pixels. Each channel then follows separately.
    if (head[0] == 2 && head[1] == 2 && !(head[2] & 0x80)) {
      if ((std::uint32_t{head[2]} << 8 | head[3]) != width)
        throw decode_error("Radiance HDR scanline width mismatch");
      for (int channel = 0; channel < 4; ++channel) {
        std::uint32_t x = 0;
        while (x < width) {
          std::uint32_t count = in.u8();
          // Above 128 is a run: 131 repeats the next byte 3 times. From 1 to 128 it is the number
          // of literal bytes.
          const bool run = count > 128;
          if (run) count -= 128;
          if (count == 0 || count > width - x) throw decode_error("Invalid Radiance HDR run");
          if (run) {
            const std::uint8_t value = in.u8();
            for (std::uint32_t i = 0; i < count; ++i) out[(x + i) * 4 + channel] = value;
          } else {
            auto values = in.take(count);
            for (std::uint32_t i = 0; i < count; ++i) out[(x + i) * 4 + channel] = values[i];
          }
          x += count;
        }
      }
      return;
    }
    // These four bytes were no marker but the first pixel, so they are read again below.
    in.seek(start);
  }
  std::uint32_t x = 0;
  int shift = 0;
  while (x < width) {
    auto px = in.take(4);
    if (px[0] == 1 && px[1] == 1 && px[2] == 1) {
      // Old run-length: repeat the previous pixel, counts growing by bytes.
      if (x == 0) throw decode_error("Invalid Radiance HDR run");
      if (shift > 24) throw decode_error("Invalid Radiance HDR run");
      // Consecutive repeat markers supply higher bytes of the count: 1, 1, 1, 44 and then 1, 1, 1,
      // 1 repeat 44 + 256 = 300 times in total.
      const std::uint64_t count = std::uint64_t{px[3]} << shift;
      if (count > width - x) throw decode_error("Invalid Radiance HDR run");
      for (std::uint64_t i = 0; i < count; ++i, ++x) std::memcpy(out + x * 4, out + (x - 1) * 4, 4);
      shift += 8;
    } else {
      std::memcpy(out + x * 4, px.data(), 4);
      ++x;
      shift = 0;
    }
  }
}

}  // namespace

// Rows of RGBE pixels as 32-bit float RGB; only the usual "-Y h +X w" layout.
decoded_image decode_hdr(bytes_view data, allowance& budget) {
  byte_reader in(data, truncated);
  // A file without a FORMAT line is taken as RGBE.
  bool rgbe = true;
  for (;;) {
    const std::string_view line = next_line(in);
    if (line.empty()) break;
    if (line.starts_with("FORMAT=")) rgbe = line == "FORMAT=32-bit_rle_rgbe";
  }
  if (!rgbe) throw decode_error("Unsupported Radiance HDR format: only RGBE is decoded");
  const std::string_view size = next_line(in);
  if (!size.starts_with("-Y ")) throw decode_error("Unsupported Radiance HDR orientation");
  const auto x_at = size.find(" +X ");
  if (x_at == std::string_view::npos) throw decode_error("Unsupported Radiance HDR orientation");
  const std::uint32_t height = parse_size(size.substr(3, x_at - 3));
  const std::uint32_t width = parse_size(size.substr(x_at + 4));

  decoded_image image = budget.allocate(width, height, pixel_type::rgb32f);
  // The scanline buffer counts against the budget too.
  budget.reserve(std::uint64_t{width} * 4);
  std::vector<std::uint8_t> line(std::size_t{width} * 4);
  auto* out = reinterpret_cast<float*>(image.pixels.data());
  for (std::uint32_t y = 0; y < height; ++y) {
    read_scanline(in, width, line.data());
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &line[std::size_t{x} * 4];
      // Subtracting 136 combines an exponent bias of 128 with a division by 256. Mantissa 128 with
      // exponent 129 gives 128.5 / 128, about 1.004; exponent 0 means black.
      const float scale = p[3] == 0 ? 0.0f : std::ldexp(1.0f, int{p[3]} - 136);
      for (int c = 0; c < 3; ++c) *out++ = p[3] == 0 ? 0.0f : (p[c] + 0.5f) * scale;
    }
  }
  return image;
}

}  // namespace lumivox::image
