#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "allowance.hpp"
#include "image.hpp"
#include "piece_reader.hpp"

// One decoder per format, each reading from memory. A decoder reserves its pixel buffer and its
// own working memory from the allowance before allocating them, and throws decode_error.
namespace lumivox::image {

using bytes_view = std::span<const std::uint8_t>;

decoded_image decode_png(bytes_view data, allowance& budget);
// With `fit_within` set, a large JPEG may come back already fitted within it (see decode_image).
decoded_image decode_jpeg(bytes_view data, allowance& budget, std::uint32_t fit_within = 0);
// The same, decoding `head` and then each piece as it arrives, so that a file still being read
// is decoded meanwhile.
decoded_image decode_jpeg(std::string head, piece_reader& rest, allowance& budget,
                          std::uint32_t fit_within);
decoded_image decode_gif(bytes_view data, allowance& budget);
decoded_image decode_webp(bytes_view data, allowance& budget);
decoded_image decode_tiff(bytes_view data, allowance& budget);
decoded_image decode_openexr(bytes_view data, allowance& budget);
decoded_image decode_qoi(bytes_view data, allowance& budget);
decoded_image decode_bmp(bytes_view data, allowance& budget);
decoded_image decode_ico(bytes_view data, allowance& budget);
decoded_image decode_pnm(bytes_view data, allowance& budget);
decoded_image decode_farbfeld(bytes_view data, allowance& budget);
decoded_image decode_dds(bytes_view data, allowance& budget);
decoded_image decode_hdr(bytes_view data, allowance& budget);

}  // namespace lumivox::image
