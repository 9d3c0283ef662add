/*
 * Picks one picture out of an icon directory and hands its bytes to another decoder. The directory
 * is walked once, keeping the best entry so far, and only the winner's byte range is checked and
 * cut out. Its first eight bytes then decide between the PNG decoder and the bitmap one, both
 * drawing on the caller's allowance.
 */
#include <algorithm>
#include <cstring>

#include "bmp_dib.hpp"
#include "byte_reader.hpp"

namespace lumivox::image {
namespace {

struct icon_entry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

}  // namespace

// The icon holds several pictures; the largest (then deepest) one is the image.
decoded_image decode_ico(bytes_view data, allowance& budget) {
  byte_reader in(data, "The ICO file is truncated");
  in.skip(4);
  const std::uint16_t count = in.u16le();
  if (count == 0) throw decode_error("The ICO file holds no image");
  icon_entry best;
  for (std::uint16_t i = 0; i < count; ++i) {
    icon_entry e;
    e.width = in.u8();
    e.height = in.u8();
    in.skip(4);  // colour count, reserved, planes
    e.bits = in.u16le();
    e.size = in.u32le();
    e.offset = in.u32le();
    if (e.width == 0) e.width = 256;
    if (e.height == 0) e.height = 256;
    const auto area = std::uint64_t{e.width} * e.height;
    const auto best_area = std::uint64_t{best.width} * best.height;
    if (i == 0 || area > best_area || (area == best_area && e.bits > best.bits)) best = e;
  }
  // Testing the offset first keeps the subtraction from wrapping, as a 32-bit offset + size could:
  // in a 1000-byte file, offset 900 allows a size up to 100.
  if (best.offset > data.size() || best.size > data.size() - best.offset)
    throw decode_error("The ICO file is truncated");
  const bytes_view picture = data.subspan(best.offset, best.size);
  static constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (picture.size() >= sizeof png_signature &&
      std::memcmp(picture.data(), png_signature, sizeof png_signature) == 0)
    return decode_png(picture, budget);
  return decode_dib({picture, std::nullopt, true}, budget);
}

}  // namespace lumivox::image
