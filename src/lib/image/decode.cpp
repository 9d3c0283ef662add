/*
 * Picks a decoder by what detect_format finds in the bytes and runs it against one memory budget.
 * The first overload makes a budget for a single call; the second uses the caller's, so several
 * decodes can share one limit.
 */
#include "decode.hpp"

#include <new>

#include "decoders.hpp"
#include "format.hpp"

namespace lumivox::image {

decoded_image decode_image(std::span<const std::uint8_t> data, std::uint64_t allowance_bytes) {
  allowance budget(allowance_bytes);
  return decode_image(data, budget);
}

decoded_image decode_image(std::span<const std::uint8_t> data, allowance& budget,
                           std::uint32_t fit_within) {
  try {
    switch (detect_format(data)) {
      case image_format::png:
        return decode_png(data, budget);
      case image_format::jpeg:
        // Only this decoder receives fit_within, so callers must be ready for a full-size picture
        // from the other formats.
        return decode_jpeg(data, budget, fit_within);
      case image_format::gif:
        return decode_gif(data, budget);
      case image_format::webp:
        return decode_webp(data, budget);
      case image_format::tiff:
        return decode_tiff(data, budget);
      case image_format::dds:
        return decode_dds(data, budget);
      case image_format::bmp:
        return decode_bmp(data, budget);
      case image_format::ico:
        return decode_ico(data, budget);
      case image_format::hdr:
        return decode_hdr(data, budget);
      case image_format::avif:
        throw decode_error("The image format Avif is not supported");
      case image_format::openexr:
        return decode_openexr(data, budget);
      case image_format::qoi:
        return decode_qoi(data, budget);
      case image_format::pnm:
        return decode_pnm(data, budget);
      case image_format::farbfeld:
        return decode_farbfeld(data, budget);
      case image_format::unknown:
        break;
    }
  } catch (const std::bad_alloc&) {
    // The system can run out of memory before the budget does; both cases then give callers the
    // same error.
    throw decode_error(memory_limit_text);
  }
  // Reached for the unknown format, whose case only leaves the switch.
  throw decode_error("The image format could not be determined");
}

}  // namespace lumivox::image
