#include "fit.hpp"

#include <algorithm>
#include <cmath>

namespace lumivox::image {

std::optional<image_size> fit_size(std::uint32_t width, std::uint32_t height,
                                   std::uint32_t max_dimension) {
  if (width <= max_dimension && height <= max_dimension) return std::nullopt;
  const double m = max_dimension;
  const double ratio = std::min(m / width, m / height);
  // std::round takes halves away from zero; the ratio is below one, so the result fits 32 bits.
  auto side = [ratio](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(v * ratio)));
  };
  return image_size{side(width), side(height)};
}

}  // namespace lumivox::image
