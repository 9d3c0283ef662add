/*
 * Keeps count of the bytes a decode may still take and creates images against that count. A
 * product that overflows saturates at the 64-bit maximum, so it reaches the reservation as a huge
 * request instead of a small wrapped one.
 */
#include "allowance.hpp"

#include <limits>

namespace lumivox::image {

std::uint64_t checked_size(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Dividing first keeps the test itself from overflowing; a zero factor skips it.
  if (a != 0 && b > max / a) return max;
  const std::uint64_t ab = a * b;
  if (ab != 0 && c > max / ab) return max;
  return ab * c;
}

// A refused request leaves the count as it was.
void allowance::reserve(std::uint64_t bytes) {
  if (bytes > remaining_) throw decode_error(memory_limit_text);
  remaining_ -= bytes;
}

decoded_image allowance::allocate(std::uint64_t width, std::uint64_t height, pixel_type type) {
  if (width > std::numeric_limits<std::uint32_t>::max() ||
      height > std::numeric_limits<std::uint32_t>::max())
    throw decode_error(memory_limit_text);
  // Nothing downstream can fit or encode an image without pixels.
  if (width == 0 || height == 0) throw decode_error("The image has a width or height of zero");
  reserve(checked_size(width, height, bytes_per_pixel(type)));
  decoded_image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.type = type;
  image.pixels.resize(static_cast<std::size_t>(width * height * bytes_per_pixel(type)));
  return image;
}

}  // namespace lumivox::image
