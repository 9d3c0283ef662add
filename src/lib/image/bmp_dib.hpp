#pragma once

#include <optional>

#include "decoders.hpp"

namespace lumivox::image {

// A device-independent bitmap: info header, optional masks and palette, then pixels. In a BMP
// file the pixels start at `pixel_offset` (from the start of `dib`); in an icon they follow the
// palette, the stored height counts the AND mask as well, and the result always has alpha.
struct dib_source {
  bytes_view dib;
  std::optional<std::size_t> pixel_offset;
  bool icon = false;
};

decoded_image decode_dib(const dib_source& source, allowance& budget);

}  // namespace lumivox::image
