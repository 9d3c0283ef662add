/*
 * Converts any decoded layout to 8-bit RGB or RGBA. to_eight_bit walks the pixels and asks channel
 * for each output byte, which picks the conversion from the width of the source channel: a plain
 * copy, a rounded 16-bit scaling, or a float conversion that treats colour and alpha differently.
 */
#include "eight_bit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumivox::image {

namespace {

// Adding half the divisor rounds to nearest: 128 gives 65407 / 65535 = 0, while 129 gives 65662 /
// 65535 = 1. The largest input stays well within 32 bits.
std::uint8_t from_sixteen(std::uint16_t value) {
  return static_cast<std::uint8_t>((std::uint32_t{value} * 255 + 32767) / 65535);
}

// NaN needs its own case because std::clamp would pass it through, and rounding it to an integer
// has no defined result.
float clamped(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

// Applies the sRGB curve, linear near black and a power above it: 0.5 becomes about 0.735 and is
// stored as 188, whereas the same value as alpha is stored as 128.
std::uint8_t from_linear_colour(float value) {
  const float linear = clamped(value);
  const float encoded =
      linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::lround(std::clamp(encoded, 0.0f, 1.0f) * 255.0f));
}

std::uint8_t from_linear_alpha(float value) {
  return static_cast<std::uint8_t>(std::lround(clamped(value) * 255.0f));
}

// Channel `index` of the pixel at `pixel`, as 8 bits; `colour` says whether it is a colour
// channel (gamma-encoded from float) or alpha.
std::uint8_t channel(const std::uint8_t* pixel, pixel_type type, std::size_t index, bool colour) {
  switch (bytes_per_channel(type)) {
    case 1:
      return pixel[index];
    case 2: {
      std::uint16_t value;
      // Copied rather than read through a cast pointer, since the byte buffer promises no
      // alignment for wider types.
      std::memcpy(&value, pixel + index * 2, 2);
      return from_sixteen(value);
    }
    default: {
      float value;
      std::memcpy(&value, pixel + index * 4, 4);
      return colour ? from_linear_colour(value) : from_linear_alpha(value);
    }
  }
}

}  // namespace

decoded_image to_eight_bit(decoded_image image, allowance& budget) {
  if (image.type == pixel_type::rgb8 || image.type == pixel_type::rgba8) return image;
  const bool alpha = has_alpha(image.type);
  // Also the index of the alpha channel, which follows the colours: 1 for grey with alpha, 3 for
  // RGBA.
  const std::size_t colours = channel_count(image.type) - (alpha ? 1 : 0);
  decoded_image result =
      budget.allocate(image.width, image.height, alpha ? pixel_type::rgba8 : pixel_type::rgb8);
  const std::size_t in_size = bytes_per_pixel(image.type);
  const std::size_t out_size = bytes_per_pixel(result.type);
  const std::size_t count = std::size_t{image.width} * image.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* in = image.pixels.data() + i * in_size;
    std::uint8_t* out = result.pixels.data() + i * out_size;
    for (std::size_t c = 0; c < 3; ++c)
      out[c] = channel(in, image.type, colours == 1 ? 0 : c, true);
    if (alpha) out[3] = channel(in, image.type, colours, false);
  }
  return result;
}

}  // namespace lumivox::image
