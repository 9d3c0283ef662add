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
// The same within `budget`, which keeps what the decoded pixels took reserved.
decoded_image decode_image(std::span<const std::uint8_t> data, allowance& budget);

}  // namespace lumivox::image
