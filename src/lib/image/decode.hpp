#pragma once

#include <cstdint>
#include <span>

#include "allowance.hpp"
#include "image.hpp"

namespace lumivox::image {

// Decodes by signature within `allowance_bytes`; throws decode_error with the text that follows
// "Image load error: ".
decoded_image decode_image(std::span<const std::uint8_t> data,
                           std::uint64_t allowance_bytes = decode_allowance_bytes);
// The same within `budget`, which keeps what the decoded pixels took reserved. With `fit_within`
// set, the picture may come back already at its fitted size (fit_size) for that limit: a JPEG of
// at least twice that size is decoded smaller by libjpeg's own DCT scaling, far cheaper than
// decoding every pixel, and fitted from there.
decoded_image decode_image(std::span<const std::uint8_t> data, allowance& budget,
                           std::uint32_t fit_within = 0);

}  // namespace lumivox::image
