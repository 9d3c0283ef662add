#pragma once

#include "allowance.hpp"
#include "fit.hpp"
#include "image.hpp"

namespace lumivox::image {

// Catmull-Rom (cubic, B = 0, C = 0.5) resampling to exactly `size`, keeping the pixel type.
// Colour is filtered premultiplied by alpha, and integer results are clamped to their range.
// Every buffer it takes (the result, the weight tables, each band's rows) is reserved from
// `budget` first; throws decode_error("Memory limit exceeded") when they do not fit.
decoded_image resample(const decoded_image& source, image_size size, allowance& budget);
// The same within a whole allowance of its own.
decoded_image resample(const decoded_image& source, image_size size);

}  // namespace lumivox::image
