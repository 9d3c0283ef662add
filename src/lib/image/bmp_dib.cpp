/*
 * Turns a device-independent bitmap, from a BMP file or an icon, into top-down RGB or RGBA pixels.
 * The header, masks and palette are read in stored order through one byte_reader, and the header
 * is validated before the image is allocated from the budget. Packed or run-length data is then
 * placed through a writer, which hides row direction and channel count. Icons may get a last step
 * in which the AND mask clears alpha, so the reader must then stand just past the colour data.
 */
#include "bmp_dib.hpp"

#include <array>
#include <bit>
#include <cstdlib>

#include "byte_reader.hpp"

namespace lumivox::image {
namespace {

constexpr const char* truncated = "The BMP data is truncated";

enum compression : std::uint32_t {
  bi_rgb = 0,
  bi_rle8 = 1,
  bi_rle4 = 2,
  bi_bitfields = 3,
  bi_alphabitfields = 6,
};

// One channel described by a bit mask, scaled to 8 bits.
struct channel_mask {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  // Shifting out the trailing zeros must leave an unbroken run of ones. 0x7C00 gives shift 10 and
  // max 31; 0x5000 gives max 5, and 5 & 6 is 4, so it throws.
  explicit channel_mask(std::uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
    if ((max & (max + 1)) != 0) throw decode_error("Invalid BMP bit field mask");
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    // A zero mask has max 0, so this return also avoids dividing by it.
    if (mask == 0) return 0;
    // Adding max / 2 rounds to nearest: the 5-bit value 16 becomes (4080 + 15) / 31 = 132. The
    // 64-bit product leaves room for wide masks.
    return static_cast<std::uint8_t>((std::uint64_t{(pixel & mask) >> shift} * 255 + max / 2) /
                                     max);
  }
};

struct rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct dib_header {
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows stored top to bottom
  std::uint16_t bits = 0;
  std::uint32_t compression = bi_rgb;
  std::uint32_t colours_used = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  bool has_masks = false;
  // Bytes per palette colour; 3 under the 12-byte header.
  std::size_t palette_entry = 4;
};

// Leaves the reader just past the header and its masks, where the palette begins.
dib_header read_header(byte_reader& in) {
  dib_header h;
  const std::uint32_t size = in.u32le();
  if (size == 12) {
    h.width = in.u16le();
    h.height = in.u16le();
    in.skip(2);
    h.bits = in.u16le();
    h.palette_entry = 3;
    return h;
  }
  if (size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
    throw decode_error("Unsupported BMP header size " + std::to_string(size));
  h.width = in.i32le();
  h.height = in.i32le();
  in.skip(2);
  h.bits = in.u16le();
  h.compression = in.u32le();
  in.skip(12);
  h.colours_used = in.u32le();
  in.skip(4);
  const bool fields = h.compression == bi_bitfields || h.compression == bi_alphabitfields;
  if (size >= 52) {
    for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) h.masks[i] = in.u32le();
    h.has_masks = true;
    in.skip(size - (size >= 56 ? 56 : 52));
  } else if (fields) {
    // A plain info header is followed by the masks it announces.
    for (int i = 0; i < (h.compression == bi_alphabitfields ? 4 : 3); ++i) h.masks[i] = in.u32le();
    h.has_masks = true;
  }
  // Larger headers hold mask fields whatever the compression, but they count only with the bit
  // field types.
  if (!fields) h.has_masks = false;
  return h;
}

// Later steps lean on these checks: the palette size is 1 << bits, and the run-length reader
// indexes the palette without a test.
void validate(const dib_header& h) {
  if (h.width <= 0 || h.height == 0) throw decode_error("Invalid BMP dimensions");
  switch (h.compression) {
    case bi_rgb:
      if (h.bits != 1 && h.bits != 2 && h.bits != 4 && h.bits != 8 && h.bits != 16 &&
          h.bits != 24 && h.bits != 32)
        throw decode_error("Unsupported BMP bit depth " + std::to_string(h.bits));
      break;
    case bi_rle8:
    case bi_rle4:
      if (h.bits != (h.compression == bi_rle8 ? 8 : 4))
        throw decode_error("Invalid BMP run-length bit depth");
      if (h.height < 0) throw decode_error("Run-length BMP data cannot be stored top-down");
      break;
    case bi_bitfields:
    case bi_alphabitfields:
      if (h.bits != 16 && h.bits != 32) throw decode_error("Invalid BMP bit field depth");
      break;
    default:
      throw decode_error("Unsupported BMP compression " + std::to_string(h.compression));
  }
}

std::vector<rgb> read_palette(byte_reader& in, const dib_header& h) {
  if (h.bits > 8) return {};
  const std::size_t full = std::size_t{1} << h.bits;
  const std::size_t count = h.colours_used == 0 || h.colours_used > full ? full : h.colours_used;
  // Sized for every possible index, so pixel lookups stay in range. With 4 bits and 10 colours
  // used, entries 10 to 15 stay black.
  std::vector<rgb> palette(full);
  for (std::size_t i = 0; i < count; ++i) {
    auto entry = in.take(h.palette_entry);
    // Entries are stored blue, green, red; a fourth byte is ignored.
    palette[i] = {entry[2], entry[1], entry[0]};
  }
  return palette;
}

struct writer {
  decoded_image& image;
  bool top_down;
  std::size_t channels;

  std::uint8_t* at(std::uint32_t stored_row, std::uint32_t x) const {
    // Bottom-up data puts stored row 0 last: with height 3 it lands at y = 2.
    const std::uint32_t y = top_down ? stored_row : image.height - 1 - stored_row;
    return image.pixels.data() + (std::size_t{y} * image.width + x) * channels;
  }
  void put(std::uint32_t row, std::uint32_t x, rgb c, std::uint8_t alpha = 255) const {
    std::uint8_t* p = at(row, x);
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
    if (channels == 4) p[3] = alpha;
  }
};

void read_packed(byte_reader& in, const dib_header& h, const std::vector<rgb>& palette,
                 const writer& out) {
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits fill 15 bytes, and (120 + 31) / 32
  // * 4 gives 16.
  const std::size_t stride = (std::size_t(out.image.width) * h.bits + 31) / 32 * 4;
  std::array<channel_mask, 4> masks;
  if (h.bits == 16 || h.bits == 32) {
    std::array<std::uint32_t, 4> m = h.masks;
    if (!h.has_masks) {
      m = h.bits == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                       : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
      if (out.channels == 4 && h.bits == 32) m[3] = 0xFF000000;  // icons keep alpha there
    }
    for (int i = 0; i < 4; ++i) masks[i] = channel_mask(m[i]);
  }
  for (std::uint32_t row = 0; row < out.image.height; ++row) {
    auto line = in.take(stride);
    for (std::uint32_t x = 0; x < out.image.width; ++x) {
      switch (h.bits) {
        case 1:
        case 2:
        case 4:
        case 8: {
          const std::size_t bit = std::size_t{x} * h.bits;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          const unsigned index = (line[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
          out.put(row, x, palette[index]);
          break;
        }
        case 24: {
          const auto* p = &line[std::size_t{x} * 3];
          out.put(row, x, {p[2], p[1], p[0]});
          break;
        }
        default: {
          const auto* p = &line[std::size_t{x} * (h.bits / 8)];
          const std::uint32_t v = h.bits == 16
                                      ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8
                                      : std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                            std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
          out.put(row, x, {masks[0](v), masks[1](v), masks[2](v)},
                  masks[3].mask ? masks[3](v) : 255);
        }
      }
    }
  }
}

// Run-length data; pixels it skips stay black.
void read_rle(byte_reader& in, const dib_header& h, const std::vector<rgb>& palette,
              const writer& out) {
  const bool four = h.compression == bi_rle4;
  std::uint32_t x = 0, row = 0;
  auto put = [&](unsigned index) {
    if (x < out.image.width && row < out.image.height) out.put(row, x, palette[index]);
    // Advances even when the pixel was clipped, so x keeps following the encoded stream.
    ++x;
  };
  // Each turn consumes at least two bytes, so data without an end marker runs into the truncation
  // error at the latest.
  while (row < out.image.height) {
    const std::uint8_t count = in.u8();
    const std::uint8_t value = in.u8();
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i)
        put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
    } else if (value == 0) {
      x = 0, ++row;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      x += in.u8();
      row += in.u8();
    } else {
      // A literal run is padded to an even length: 5 pixels at 4 bits take 3 bytes plus 1 of
      // padding.
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      auto run = in.take(bytes + bytes % 2);
      for (unsigned i = 0; i < value; ++i)
        put(four ? (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 0x0F) : run[i]);
    }
  }
}

// Bit set in the AND mask: transparent. Used unless 32-bit colour already carries alpha.
void apply_and_mask(byte_reader& in, const writer& out) {
  // One bit per pixel, padded like the colour rows: 48 pixels take 8 bytes.
  const std::size_t stride = (std::size_t{out.image.width} + 31) / 32 * 4;
  if (in.remaining() < stride * out.image.height) return;  // many icons omit it: keep opaque
  for (std::uint32_t row = 0; row < out.image.height; ++row) {
    auto line = in.take(stride);
    for (std::uint32_t x = 0; x < out.image.width; ++x)
      if ((line[x / 8] >> (7 - x % 8)) & 1) out.at(row, x)[3] = 0;
  }
}

bool all_alpha_zero(const decoded_image& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 0) return false;
  return true;
}

}  // namespace

decoded_image decode_dib(const dib_source& source, allowance& budget) {
  byte_reader in(source.dib, truncated);
  dib_header h = read_header(in);
  if (source.icon) {
    if (h.height < 0) throw decode_error("Invalid icon bitmap height");
    // A 32-pixel icon stores 64 here; a stored height of 1 becomes 0 and fails validation.
    h.height /= 2;
  }
  validate(h);
  const std::vector<rgb> palette = read_palette(in, h);
  const bool alpha =
      source.icon || (h.has_masks && h.masks[3] != 0 &&
                      (h.compression == bi_bitfields || h.compression == bi_alphabitfields));
  decoded_image image = budget.allocate(static_cast<std::uint64_t>(h.width),
                                        static_cast<std::uint64_t>(std::abs(h.height)),
                                        alpha ? pixel_type::rgba8 : pixel_type::rgb8);
  // Comes after the palette, which is read from straight behind the header; the offset can then
  // jump over a gap before the pixels.
  if (source.pixel_offset) in.seek(*source.pixel_offset);
  const writer out{image, h.height < 0, alpha ? 4u : 3u};
  if (h.compression == bi_rle8 || h.compression == bi_rle4)
    read_rle(in, h, palette, out);
  else
    read_packed(in, h, palette, out);
  // A 32-bit icon with zero alpha throughout would be invisible, so its alpha counts as unused. It
  // is made opaque first, because the mask only ever clears alpha.
  if (source.icon && (h.bits != 32 || all_alpha_zero(image))) {
    if (h.bits == 32)
      for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    apply_and_mask(in, out);
  }
  return image;
}

}  // namespace lumivox::image
