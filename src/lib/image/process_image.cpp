#include "process_image.hpp"

#include "decode.hpp"
#include "eight_bit.hpp"
#include "encode_webp.hpp"
#include "fit.hpp"
#include "resample.hpp"

namespace lumivox::image {

process_result process_image(std::span<const std::uint8_t> data, std::uint32_t max_dimension) {
  process_result result;
  decoded_image image;
  // One allowance for the decode and the fit: the decoded pixels stay reserved while the fit
  // takes its own buffers.
  allowance budget;
  try {
    image = decode_image(data, budget, max_dimension);
    if (const auto size = fit_size(image.width, image.height, max_dimension))
      image = resample(image, *size, budget);
    // Converted after the fit, so only the fitted pixels are converted.
    image = to_eight_bit(std::move(image), budget);
  } catch (const decode_error& e) {
    result.error = std::string("Image load error: ") + e.what();
    return result;
  } catch (const std::bad_alloc&) {
    result.error = std::string("Image load error: ") + memory_limit_text;
    return result;
  }
  encode_result encoded = encode_webp(image);
  if (!encoded.error.empty()) {
    result.error = "WebP encoder error: " + encoded.error;
    return result;
  }
  result.webp = std::move(encoded.webp);
  return result;
}

}  // namespace lumivox::image
