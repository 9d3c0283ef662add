#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lumivox::image {

enum class image_format {
  unknown,
  png,
  jpeg,
  gif,
  webp,
  tiff,
  dds,
  bmp,
  ico,
  hdr,
  avif,
  openexr,
  qoi,
  pnm,
  farbfeld,
};

// The format named by the first bytes (at most 16); the first matching signature wins.
image_format detect_format(std::span<const std::uint8_t> data);

}  // namespace lumivox::image
