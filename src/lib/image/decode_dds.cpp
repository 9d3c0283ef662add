/*
 * Decodes the first surface of a DDS file, stored as compressed blocks of 4 × 4 texels, into RGBA.
 * The header is checked first, then each block is unpacked into a small texel array and copied to
 * its place in the image. For DXT3 and DXT5 the alpha half of a block must be decoded before the
 * colour half, because decode_colour keeps the alpha it finds in the array.
 */
#include <array>

#include "byte_reader.hpp"
#include "decoders.hpp"

namespace lumivox::image {
namespace {

// Packs the letters in the order u32le reads them, first letter lowest: "DXT1" becomes 0x31545844.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

constexpr std::uint32_t pixel_format_fourcc_flag = 0x4;

using rgba = std::array<std::uint8_t, 4>;

// Widens 5 and 6 bits to 8 with rounding: red 16 becomes (4080 + 15) / 31 = 132.
rgba from_565(std::uint16_t v) {
  const unsigned r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
  return {std::uint8_t((r * 255 + 15) / 31), std::uint8_t((g * 255 + 31) / 63),
          std::uint8_t((b * 255 + 15) / 31), 255};
}

// The four colours of a BC1 block; `dxt1` allows the three-colour mode with transparent black.
std::array<rgba, 4> colour_table(std::uint16_t c0, std::uint16_t c1, bool dxt1) {
  std::array<rgba, 4> t{from_565(c0), from_565(c1), rgba{}, rgba{}};
  for (int i = 0; i < 3; ++i) {
    // The order of the endpoints selects the mode. With 255 and 0 in a channel, the two blends are
    // 170 and 85; in three-colour mode the single blend is 128 and the last entry stays black.
    if (c0 > c1 || !dxt1) {
      t[2][i] = std::uint8_t((2 * t[0][i] + t[1][i] + 1) / 3);
      t[3][i] = std::uint8_t((t[0][i] + 2 * t[1][i] + 1) / 3);
    } else {
      t[2][i] = std::uint8_t((t[0][i] + t[1][i] + 1) / 2);
    }
  }
  t[2][3] = 255;
  t[3][3] = (c0 > c1 || !dxt1) ? 255 : 0;
  return t;
}

void decode_colour(bytes_view block, bool dxt1, std::array<rgba, 16>& out) {
  const auto c0 = static_cast<std::uint16_t>(block[0] | block[1] << 8);
  const auto c1 = static_cast<std::uint16_t>(block[2] | block[3] << 8);
  const auto table = colour_table(c0, c1, dxt1);
  for (int i = 0; i < 16; ++i) {
    // One byte per row, two bits per texel, leftmost lowest: texel 6 uses byte 5 shifted by 4.
    const unsigned index = (block[4 + i / 4] >> (2 * (i % 4))) & 3;
    const std::uint8_t alpha = out[i][3];
    out[i] = table[index];
    if (!dxt1) out[i][3] = alpha;
  }
}

void decode_explicit_alpha(bytes_view block, std::array<rgba, 16>& out) {
  for (int i = 0; i < 16; ++i) {
    const unsigned nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
    // Multiplying by 17 maps 0 to 15 exactly onto 0 to 255.
    out[i][3] = static_cast<std::uint8_t>(nibble * 17);
  }
}

void decode_interpolated_alpha(bytes_view block, std::array<rgba, 16>& out) {
  const unsigned a0 = block[0], a1 = block[1];
  std::array<unsigned, 8> t{a0, a1};
  // Endpoint order again selects the table: six blends, or four plus fixed 0 and 255. With 255 and
  // 0, t[2] is (1530 + 3) / 7 = 219.
  if (a0 > a1) {
    for (unsigned i = 1; i < 7; ++i) t[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
  } else {
    for (unsigned i = 1; i < 5; ++i) t[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
    t[6] = 0;
    t[7] = 255;
  }
  std::uint64_t bits = 0;
  // Indexes are 3 bits wide and cross byte borders, as texel 5 does with bits 15 to 17, so the six
  // bytes are joined first.
  for (int i = 0; i < 6; ++i) bits |= std::uint64_t{block[2 + i]} << (8 * i);
  for (int i = 0; i < 16; ++i) out[i][3] = static_cast<std::uint8_t>(t[(bits >> (3 * i)) & 7]);
}

}  // namespace

// The top mip level of a DXT1, DXT3 or DXT5 surface.
decoded_image decode_dds(bytes_view data, allowance& budget) {
  byte_reader in(data, "The DDS file is truncated");
  in.skip(4);
  if (in.u32le() != 124) throw decode_error("Invalid DDS header size");
  in.skip(4);  // flags
  const std::uint32_t height = in.u32le();
  const std::uint32_t width = in.u32le();
  in.skip(4 + 4 + 4 + 44);  // pitch, depth, mip count, reserved
  if (in.u32le() != 32) throw decode_error("Invalid DDS pixel format size");
  const std::uint32_t format_flags = in.u32le();
  const std::uint32_t code = in.u32le();
  in.skip(20 + 16);  // bit count and masks, caps
  in.skip(4);        // reserved
  if (!(format_flags & pixel_format_fourcc_flag) ||
      (code != fourcc("DXT1") && code != fourcc("DXT3") && code != fourcc("DXT5")))
    throw decode_error("Unsupported DDS pixel format: only DXT1, DXT3 and DXT5 are decoded");

  decoded_image image = budget.allocate(width, height, pixel_type::rgba8);
  const bool dxt1 = code == fourcc("DXT1");
  const std::size_t block_size = dxt1 ? 8 : 16;
  // Rounds up to whole blocks: a width of 5 needs two, and the surplus columns are skipped below.
  const std::uint32_t blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
  std::array<rgba, 16> texels{};
  for (std::uint32_t by = 0; by < blocks_y; ++by)
    for (std::uint32_t bx = 0; bx < blocks_x; ++bx) {
      auto block = in.take(block_size);
      if (code == fourcc("DXT3")) decode_explicit_alpha(block, texels);
      if (code == fourcc("DXT5")) decode_interpolated_alpha(block, texels);
      decode_colour(dxt1 ? block : block.subspan(8), dxt1, texels);
      for (int i = 0; i < 16; ++i) {
        const std::uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        if (x >= width || y >= height) continue;
        std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 4;
        for (int c = 0; c < 4; ++c) p[c] = texels[i][c];
      }
    }
  return image;
}

}  // namespace lumivox::image
