/*
 * Decodes farbfeld samples into 16-bit RGBA in the host's byte order.
 */
#include <cstring>

#include "byte_reader.hpp"
#include "decoders.hpp"

namespace lumivox::image {

// "farbfeld", width and height (big-endian), then 16-bit big-endian RGBA.
decoded_image decode_farbfeld(bytes_view data, allowance& budget) {
  byte_reader in(data, "The farbfeld file is truncated");
  in.skip(8);
  const std::uint32_t width = in.u32be();
  const std::uint32_t height = in.u32be();
  decoded_image image = budget.allocate(width, height, pixel_type::rgba16);
  const std::size_t count = image.pixels.size() / 2;
  // Taken in one piece, so a short file throws before any sample is converted.
  auto body = in.take(image.pixels.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint16_t>(body[2 * i] << 8 | body[2 * i + 1]);
    // Copying bytes avoids writing through a cast pointer into the byte buffer.
    std::memcpy(&image.pixels[2 * i], &v, 2);
  }
  return image;
}

}  // namespace lumivox::image
