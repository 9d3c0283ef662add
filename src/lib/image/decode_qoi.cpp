/*
 * Decodes a QOI image by reading the size and channel count from its header, claiming memory for
 * two pixel buffers from the budget, and only then letting qoi.h decode into its own buffer, which
 * is copied into the result.
 */
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "byte_reader.hpp"
#include "decoders.hpp"

namespace lumivox::image {

decoded_image decode_qoi(bytes_view data, allowance& budget) {
  byte_reader header(data, "The QOI file is truncated");
  // The magic bytes are not compared here; qoi_decode checks them itself and returns null on a
  // mismatch.
  header.skip(4);
  const std::uint32_t width = header.u32be();
  const std::uint32_t height = header.u32be();
  const std::uint8_t channels = header.u8();
  if (channels != 3 && channels != 4) throw decode_error("Invalid QOI channel count");

  decoded_image image =
      budget.allocate(width, height, channels == 4 ? pixel_type::rgba8 : pixel_type::rgb8);
  // qoi_decode allocates its own buffer, which we then copy.
  budget.reserve(image.pixels.size());
  // qoi_decode takes the length as an int, so a larger size has to be refused before the cast
  // below.
  if (data.size() > static_cast<std::size_t>(INT32_MAX))
    throw decode_error("The QOI file is too large");
  qoi_desc desc;
  std::unique_ptr<void, decltype(&std::free)> decoded(
      qoi_decode(data.data(), static_cast<int>(data.size()), &desc, channels), std::free);
  if (!decoded) throw decode_error("Invalid QOI data");
  std::memcpy(image.pixels.data(), decoded.get(), image.pixels.size());
  return image;
}

}  // namespace lumivox::image
