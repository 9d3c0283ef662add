#include "process_image.hpp"

#include "decode.hpp"
#include "decoders.hpp"
#include "eight_bit.hpp"
#include "encode_webp.hpp"
#include "fit.hpp"
#include "format.hpp"
#include "resample.hpp"

namespace lumivox::image {

namespace {

// Enough of a file's start for its signature.
constexpr std::size_t signature_bytes = 16;

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <typename decode_step>
process_result process_decoded(decode_step decode, std::uint32_t max_dimension) {
  process_result result;
  decoded_image image;
  // One allowance for the decode and the fit: the decoded pixels stay reserved while the fit
  // takes its own buffers.
  allowance budget;
  try {
    image = decode(budget);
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

}  // namespace

process_result process_image(std::span<const std::uint8_t> data, std::uint32_t max_dimension) {
  return process_decoded(
      [&](allowance& budget) { return decode_image(data, budget, max_dimension); }, max_dimension);
}

process_result process_image(piece_reader& pieces, std::uint32_t max_dimension) {
  std::string head;
  std::string piece;
  bool more = true;
  while (head.size() < signature_bytes && (more = pieces.next(piece))) head += piece;
  // Only JPEG, the camera's format, is decoded while the rest arrives; others once all is in.
  if (detect_format(as_bytes(head)) != image_format::jpeg) {
    while (more && (more = pieces.next(piece))) head += piece;
    return process_image(as_bytes(head), max_dimension);
  }
  return process_decoded(
      [&](allowance& budget) {
        return decode_jpeg(std::move(head), pieces, budget, max_dimension);
      },
      max_dimension);
}

}  // namespace lumivox::image
