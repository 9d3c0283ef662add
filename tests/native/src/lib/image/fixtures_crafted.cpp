// Fixtures built byte by byte.
#include <initializer_list>
#include <string_view>

#include "fixtures.hpp"

namespace lumivox::image::fixtures {
namespace {

// No terminating zero is written. A literal passed here ends at its first zero byte, so binary
// data goes through the list overload below.
void put(bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void put(bytes& out, std::initializer_list<std::uint8_t> values) {
  out.insert(out.end(), values.begin(), values.end());
}
// Higher bits are dropped, so the value must fit in 16 bits.
void le16(bytes& out, std::uint32_t v) { put(out, {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void le32(bytes& out, std::uint32_t v) {
  put(out, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}
void be16(bytes& out, std::uint32_t v) { put(out, {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void be32(bytes& out, std::uint32_t v) {
  put(out, {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// BITMAPINFOHEADER fields after the size.
void info_header(bytes& out, std::uint32_t size, std::int32_t width, std::int32_t height,
                 std::uint16_t bits, std::uint32_t compression, std::uint32_t colours = 0) {
  // Exactly 40 bytes are written whatever size says. A caller that declares a longer header must
  // append the rest itself, as the 56-byte one does with its four masks.
  le32(out, size);
  le32(out, static_cast<std::uint32_t>(width));
  // A positive height means that rows are stored bottom first, which is the order the callers
  // write them in.
  le32(out, static_cast<std::uint32_t>(height));
  le16(out, 1);
  le16(out, bits);
  le32(out, compression);
  le32(out, 0);
  le32(out, 2835);
  le32(out, 2835);
  le32(out, colours);
  le32(out, 0);
}

// "BM" file header; the pixel offset is patched once the header and palette are written.
bytes bmp_start() {
  bytes out;
  put(out, "BM");
  // These zeros hold the place of the file size, the reserved field and the pixel offset, making a
  // 14-byte header.
  le32(out, 0);
  le32(out, 0);
  le32(out, 0);
  return out;
}

bytes bmp_finish(bytes out, std::size_t pixel_offset) {
  // Only the low two bytes of each little-endian field are patched, so the file must stay below
  // 65536 bytes. The upper bytes keep the zeros from bmp_start.
  out[2] = std::uint8_t(out.size());
  out[3] = std::uint8_t(out.size() >> 8);
  out[10] = std::uint8_t(pixel_offset);
  out[11] = std::uint8_t(pixel_offset >> 8);
  return out;
}

bytes dds_header(std::string_view fourcc) {
  bytes out;
  put(out, "DDS ");
  le32(out, 124);
  le32(out, 0x1007 | 0x80000);
  le32(out, 4);  // height
  le32(out, 4);  // width
  // A 4 × 4 block takes 8 bytes in DXT1; DXT3 and DXT5 add 8 bytes of alpha.
  le32(out, fourcc == "DXT1" ? 8 : 16);
  le32(out, 0);
  le32(out, 1);
  out.insert(out.end(), 44, 0);
  le32(out, 32);
  le32(out, 0x4);
  put(out, fourcc);
  out.insert(out.end(), 20, 0);
  le32(out, 0x1000);
  out.insert(out.end(), 16, 0);
  return out;
}

// Red and blue endpoints; the first row walks through all four colours.
void dxt_colour_block(bytes& out) {
  // The first endpoint must be the larger number, as DXT1 otherwise switches to three colours plus
  // transparent. 0xE4 is 11 10 01 00 in binary and is read from the low bits, so the first row
  // uses indices 0, 1, 2, 3: red, blue, then the two mixes. The other rows are all red.
  le16(out, 0xF800);
  le16(out, 0x001F);
  put(out, {0xE4, 0x00, 0x00, 0x00});
}

}  // namespace

bytes png_header_only(std::uint32_t width, std::uint32_t height) {
  bytes out;
  put(out, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  bytes chunk;
  put(chunk, "IHDR");
  be32(chunk, width);
  be32(chunk, height);
  put(chunk, {8, 6, 0, 0, 0});  // 8-bit RGBA
  // CRC-32 of type and data, bitwise.
  std::uint32_t crc = 0xFFFFFFFF;
  // The checksum covers the chunk type and data but not the length, which is why these are
  // gathered in their own buffer first.
  for (std::uint8_t b : chunk) {
    crc ^= b;
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  // The length counts the data only: 4 + 4 + 5 bytes, without the four letters of the type.
  be32(out, 13);
  out.insert(out.end(), chunk.begin(), chunk.end());
  be32(out, ~crc);
  return out;
}

bytes bmp_24(std::uint32_t width, std::uint32_t height) {
  bytes out = bmp_start();
  info_header(out, 40, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 24, 0);
  const std::size_t offset = out.size();
  // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16.
  const std::size_t stride = (std::size_t{width} * 3 + 3) / 4 * 4;
  for (std::uint32_t row = 0; row < height; ++row) {
    // The first stored row is the bottom of the picture, and each pixel goes out as blue, green,
    // red.
    const std::uint32_t y = height - 1 - row;
    for (std::uint32_t x = 0; x < width; ++x)
      put(out, {pattern(x, y, width, height, 2), pattern(x, y, width, height, 1),
                pattern(x, y, width, height, 0)});
    out.insert(out.end(), stride - std::size_t{width} * 3, 0);
  }
  return bmp_finish(std::move(out), offset);
}

bytes bmp_32_bitfields_alpha() {
  bytes out = bmp_start();
  info_header(out, 56, 2, 1, 32, 3);
  le32(out, 0x00FF0000);
  le32(out, 0x0000FF00);
  le32(out, 0x000000FF);
  le32(out, 0xFF000000);
  const std::size_t offset = out.size();
  // Read as little-endian words these are 0xFFFF0000 and 0x8000FF00, which the masks split into
  // opaque red and green with alpha 128.
  put(out, {0, 0, 255, 255, 0, 255, 0, 128});
  return bmp_finish(std::move(out), offset);
}

bytes bmp_16_565() {
  bytes out = bmp_start();
  info_header(out, 40, 2, 1, 16, 3);
  // With a 40-byte header the masks follow it and come before the pixels, so the offset is taken
  // after them. The two 16-bit pixels fill a four-byte row with no padding.
  le32(out, 0xF800);
  le32(out, 0x07E0);
  le32(out, 0x001F);
  const std::size_t offset = out.size();
  le16(out, 0xF800);
  le16(out, 0x001F);
  return bmp_finish(std::move(out), offset);
}

bytes bmp_1bit() {
  bytes out = bmp_start();
  info_header(out, 40, 9, 2, 1, 0, 2);
  put(out, {30, 20, 10, 0, 50, 100, 200, 0});  // BGRx
  const std::size_t offset = out.size();
  // Stored bottom row first; a pixel is index 1 where x + y is even.
  for (std::uint32_t y : {1u, 0u}) {
    // Nine pixels need two bytes, and the row is padded to four. The leftmost pixel is the highest
    // bit, so y = 0 gives 0xAA 0x80 and y = 1 gives 0x55 0x00.
    std::uint8_t row[4] = {};
    for (std::uint32_t x = 0; x < 9; ++x)
      if ((x + y) % 2 == 0) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row, row + 4);
  }
  return bmp_finish(std::move(out), offset);
}

bytes bmp_rle8() {
  bytes out = bmp_start();
  info_header(out, 40, 4, 2, 8, 1, 3);
  put(out, {0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0});  // black, red, blue
  const std::size_t offset = out.size();
  put(out, {4, 1, 0, 0});        // bottom row: four reds, end of line
  // An absolute run must have at least three pixels, because 0, 1 and 2 after a zero byte are the
  // end of line, end of bitmap and move codes.
  put(out, {0, 3, 2, 1, 2, 0});  // top row: blue, red, blue as an absolute run (padded)
  put(out, {1, 1, 0, 1});        // one red, end of bitmap
  return bmp_finish(std::move(out), offset);
}

bytes bmp_rle8_blank(std::int32_t width, std::int32_t height) {
  bytes out = bmp_start();
  info_header(out, 40, width, height, 8, 1, 1);
  // One palette entry completes the count: 14 + 40 + 4 bytes, then the two-byte end code. No pixel
  // is ever set, however large the declared size.
  put(out, {0, 0, 0, 0});
  const std::size_t offset = out.size();
  put(out, {0, 1});  // end of bitmap at once
  return bmp_finish(std::move(out), offset);
}

bytes bmp_rle4() {
  bytes out = bmp_start();
  info_header(out, 40, 4, 2, 4, 2, 16);
  // Each index has its own colour, so a swapped nibble shows up: index 3 is red 48, blue 207.
  for (std::uint8_t i = 0; i < 16; ++i)
    put(out, {std::uint8_t(255 - i * 16), 0, std::uint8_t(i * 16), 0});
  const std::size_t offset = out.size();
  put(out, {4, 0x12, 0, 0});     // bottom row: 1 2 1 2
  put(out, {0, 4, 0x34, 0x56});  // top row: 3 4 5 6, absolute
  put(out, {0, 1});
  return bmp_finish(std::move(out), offset);
}

bytes ico_bmp() {
  bytes dib;
  // The height is doubled to 4 because an icon's bitmap header counts the colour rows and the mask
  // rows together.
  info_header(dib, 40, 2, 4, 24, 0);
  // Bottom row: blue, white; top row: red, green (BGR, rows padded to 8 bytes).
  put(dib, {255, 0, 0, 255, 255, 255, 0, 0});
  put(dib, {0, 0, 255, 0, 255, 0, 0, 0});
  put(dib, {0x80, 0, 0, 0});  // AND mask, bottom row: hide the blue pixel
  put(dib, {0x00, 0, 0, 0});
  bytes out;
  put(out, {0, 0, 1, 0});
  le16(out, 1);
  put(out, {2, 2, 0, 0});
  le16(out, 1);
  le16(out, 24);
  le32(out, static_cast<std::uint32_t>(dib.size()));
  // The data starts after the 6-byte icon header and one 16-byte entry.
  le32(out, 22);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

bytes ico_png() {
  const bytes picture = png(3, 2, png_kind::rgba);
  bytes out;
  put(out, {0, 0, 1, 0});
  // Two entries put the shared data at 6 + 2 × 16 = 38.
  le16(out, 2);
  // A 1 × 1 entry pointing at the same data, then the 3 × 2 one, which wins by size.
  put(out, {1, 1, 0, 0});
  le16(out, 1);
  le16(out, 32);
  le32(out, static_cast<std::uint32_t>(picture.size()));
  le32(out, 38);
  put(out, {3, 2, 0, 0});
  le16(out, 1);
  le16(out, 32);
  le32(out, static_cast<std::uint32_t>(picture.size()));
  le32(out, 38);
  out.insert(out.end(), picture.begin(), picture.end());
  return out;
}

bytes pnm(char kind) {
  bytes out;
  switch (kind) {
    case '1':
      put(out, "P1\n# two by two\n2 2\n1 0\n0 1\n");
      break;
    case '2':
      // The maximum is 15, so a reader has to scale: 5 becomes 85 in eight bits.
      put(out, "P2 2 2 15\n0 5 10 15\n");
      break;
    case '3':
      put(out, "P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  255 255 255\n");
      break;
    case '4':
      put(out, "P4\n2 2\n");
      // Each row starts on a new byte with its leftmost pixel in the highest bit, giving the same
      // picture as P1.
      put(out, {0x80, 0x40});
      break;
    case '5':
      put(out, "P5\n2 2\n65535\n");
      // A maximum above 255 makes each sample two bytes, high byte first.
      be16(out, 0);
      be16(out, 65535);
      be16(out, 0x1234);
      be16(out, 0x0100);
      break;
    case '6':
      put(out, "P6\n2 2\n255\n");
      put(out, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
      break;
    // Any other character also lands here and yields a P7 file.
    default:
      put(out, "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
      put(out, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255});
  }
  return out;
}

bytes farbfeld() {
  bytes out;
  put(out, "farbfeld");
  be32(out, 2);
  be32(out, 1);
  // Four 16-bit samples a pixel: opaque red, then fully transparent black.
  for (std::uint32_t v : {65535u, 0u, 0u, 65535u, 0u, 0u, 0u, 0u}) be16(out, v);
  return out;
}

bytes dds(dxt kind) {
  bytes out = dds_header(kind == dxt::dxt1 ? "DXT1" : kind == dxt::dxt3 ? "DXT3" : "DXT5");
  if (kind == dxt::dxt3) {
    put(out, {0xF0});  // first texel transparent, second opaque
    out.insert(out.end(), 7, 0xFF);
  } else if (kind == dxt::dxt5) {
    // After the two endpoints come 3-bit indices, low bits first. 0x88 and the next byte give 0,
    // 1, 2: the first endpoint, the second, and (6 × 255 + 0) / 7, which is 219.
    put(out, {255, 0, 0x88, 0, 0, 0, 0, 0});  // texels: 255, 0, 219, then 255
  }
  // The colour block comes last, since DXT3 and DXT5 store alpha ahead of it.
  dxt_colour_block(out);
  return out;
}

bytes hdr() {
  bytes out;
  put(out, "#?RADIANCE\n# made by a test\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n");
  // Row 0 in the adaptive run-length form: R run of 128, G run of 64, B literal 0..7, E 129.
  put(out, {2, 2, 0, 8});
  // A count above 128 is a run of count minus 128, so 0x88 repeats the next byte 8 times; a count
  // of 8 is followed by 8 literal bytes. With exponent 129, red 128 decodes to 1.0 and green 64 to
  // 0.5.
  put(out, {0x88, 128, 0x88, 64, 8, 0, 1, 2, 3, 4, 5, 6, 7, 0x88, 129});
  // Row 1 flat.
  for (int i = 0; i < 8; ++i) put(out, {128, 128, 128, 128});
  return out;
}

bytes avif() {
  bytes out;
  // Only the file type box and zeros follow, enough to recognise the format but with no picture to
  // decode.
  put(out, {0, 0, 0, 0x1C});
  put(out, "ftypavif");
  out.insert(out.end(), 20, 0);
  return out;
}

bytes text() {
  bytes out;
  put(out, "This is a plain text file, not an image.\n");
  return out;
}

bytes svg() {
  bytes out;
  put(out,
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
      "<rect width=\"4\" height=\"4\" fill=\"red\"/></svg>");
  return out;
}

bytes tga() {
  bytes out;
  // TGA has no signature at the start. These 12 bytes and the next 6 make the 18-byte header, and
  // 2 × 2 × 3 bytes of pixels follow.
  put(out, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  le16(out, 2);
  le16(out, 2);
  put(out, {24, 0});
  out.insert(out.end(), 12, 200);
  return out;
}

}  // namespace lumivox::image::fixtures
