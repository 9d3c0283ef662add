#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivox::image {

// Layouts a decoder may hand back. Only rgb8 and rgba8 can be encoded; the others are decoded and
// resized like any image, then converted to one of those two.
enum class pixel_type {
  grey8,
  grey_alpha8,
  rgb8,
  rgba8,
  grey16,
  grey_alpha16,
  rgb16,
  rgba16,
  rgb32f,
  rgba32f,
};

std::size_t channel_count(pixel_type type);
std::size_t bytes_per_channel(pixel_type type);
std::size_t bytes_per_pixel(pixel_type type);
bool has_alpha(pixel_type type);

// Pixels row after row without padding; 16-bit and float channels in native byte order.
struct decoded_image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  pixel_type type = pixel_type::rgb8;
  std::vector<std::uint8_t> pixels;
};

}  // namespace lumivox::image
