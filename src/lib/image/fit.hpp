#pragma once

#include <cstdint>
#include <optional>

namespace lumivox::image {

struct image_size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const image_size&) const = default;
};

// The size an image of `width` × `height` is shrunk to so both sides fit `max_dimension`, or
// nothing when it already fits: images are never enlarged.
std::optional<image_size> fit_size(std::uint32_t width, std::uint32_t height,
                                   std::uint32_t max_dimension);

}  // namespace lumivox::image
