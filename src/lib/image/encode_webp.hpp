#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.hpp"

namespace lumivox::image {

// Lossy WebP at quality 90 with compressed alpha, or the name of libwebp's error code.
struct encode_result {
  std::vector<std::uint8_t> webp;
  std::string error;
};

encode_result encode_webp(const decoded_image& image);

// "VP8_ENC_ERROR_BAD_DIMENSION" and the like.
const char* encoding_error_name(int code);

}  // namespace lumivox::image
