/*
 * Answers layout questions about pixel_type: channels, bytes per channel, bytes per pixel and
 * presence of alpha. The last two are derived from the first two, so a new layout has to be added
 * to both switches.
 */
#include "image.hpp"

namespace lumivox::image {

std::size_t channel_count(pixel_type type) {
  switch (type) {
    case pixel_type::grey8:
    case pixel_type::grey16:
      return 1;
    case pixel_type::grey_alpha8:
    case pixel_type::grey_alpha16:
      return 2;
    case pixel_type::rgb8:
    case pixel_type::rgb16:
    case pixel_type::rgb32f:
      return 3;
    case pixel_type::rgba8:
    case pixel_type::rgba16:
    case pixel_type::rgba32f:
      return 4;
  }
  // Reached only by a value that is not a named enumerator.
  return 4;
}

std::size_t bytes_per_channel(pixel_type type) {
  switch (type) {
    case pixel_type::grey8:
    case pixel_type::grey_alpha8:
    case pixel_type::rgb8:
    case pixel_type::rgba8:
      return 1;
    case pixel_type::grey16:
    case pixel_type::grey_alpha16:
    case pixel_type::rgb16:
    case pixel_type::rgba16:
      return 2;
    case pixel_type::rgb32f:
    case pixel_type::rgba32f:
      return 4;
  }
  return 4;
}

// For example, grey_alpha16 takes 2 * 2 = 4 bytes and rgb32f takes 3 * 4 = 12.
std::size_t bytes_per_pixel(pixel_type type) {
  return channel_count(type) * bytes_per_channel(type);
}

// Relies on layouts with alpha having 2 or 4 channels and those without having 1 or 3.
bool has_alpha(pixel_type type) { return channel_count(type) % 2 == 0; }

}  // namespace lumivox::image
