#pragma once

#include "fit.hpp"
#include "image.hpp"

namespace lumivox::image {

// Catmull-Rom (cubic, B = 0, C = 0.5) resampling to exactly `size`, keeping the pixel type.
// Colour is filtered premultiplied by alpha, and integer results are clamped to their range.
decoded_image resample(const decoded_image& source, image_size size);

}  // namespace lumivox::image
