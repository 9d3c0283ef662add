#pragma once

#include "allowance.hpp"
#include "image.hpp"

namespace lumivox::image {

// The same picture as 8-bit RGB, or RGBA when the source has alpha, which is what the encoder
// takes: grey is repeated into red, green and blue, 16-bit channels are rounded to 8 bits, and
// float channels (linear light) are clamped to 0..1 and then sRGB-encoded (alpha stays linear).
// The result's buffer is reserved from `budget` first. 8-bit RGB and RGBA come back unchanged.
decoded_image to_eight_bit(decoded_image image, allowance& budget);

}  // namespace lumivox::image
