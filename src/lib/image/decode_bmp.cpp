#include "bmp_dib.hpp"
#include "byte_reader.hpp"

namespace lumivox::image {

decoded_image decode_bmp(bytes_view data, allowance& budget) {
  byte_reader file(data, "The BMP file is truncated");
  file.skip(10);  // signature, size and reserved words, none of which we trust
  const std::uint32_t pixel_offset = file.u32le();
  if (pixel_offset < 14) throw decode_error("Invalid BMP pixel data offset");
  return decode_dib({data.subspan(14), std::size_t{pixel_offset} - 14, false}, budget);
}

}  // namespace lumivox::image
