/*
 * Decodes a PNG from memory through libpng, writing rows straight into the returned image. The
 * size declared in the file is checked against the allowance first, then the header is read, the
 * image allocated to suit it and the pixels read, in that order, on one shared png_state. The
 * pixel type is chosen from the header before the conversions are set up, so type_of and
 * read_pixels must agree. An error inside libpng jumps back to the guarded step, which returns
 * false, and the caller throws with the stored message.
 */
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "decoders.hpp"

namespace lumivox::image {
namespace {

// libpng reports errors by longjmp, so the guarded steps below keep only trivially destructible
// locals; everything with a destructor lives in `png_state`, outside the jump.
struct png_state {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bytes_view data;
  std::size_t pos = 0;
  char message[256] = {};

  // Copes with a half-built state: when creating info failed, only the read struct is released.
  ~png_state() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void on_error(png_structp png, png_const_charp text) {
  // libpng requires this handler not to return. The text is copied, cut to 255 characters if
  // longer, so that it can be thrown after the jump.
  auto* state = static_cast<png_state*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, std::size_t count) {
  auto* state = static_cast<png_state*>(png_get_io_ptr(png));
  // pos never passes the end, so the subtraction cannot wrap.
  if (count > state->data.size() - state->pos) png_error(png, "Read error: the file is truncated");
  std::memcpy(out, state->data.data() + state->pos, count);
  state->pos += count;
}

struct png_header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  bool transparency = false;
};

bool read_header(png_state& state, png_header& header) {
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_set_read_fn(state.png, &state, read_bytes);
  png_read_info(state.png, state.info);
  header.width = png_get_image_width(state.png, state.info);
  header.height = png_get_image_height(state.png, state.info);
  header.bit_depth = png_get_bit_depth(state.png, state.info);
  header.color_type = png_get_color_type(state.png, state.info);
  header.transparency = png_get_valid(state.png, state.info, PNG_INFO_tRNS) != 0;
  return true;
}

bool read_pixels(png_state& state, const png_header& header, png_bytepp rows,
                 std::size_t row_bytes) {
  // Set again here because the jump point made in read_header died when that function returned.
  if (setjmp(png_jmpbuf(state.png))) return false;
  if (header.color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(state.png);
  if (header.color_type == PNG_COLOR_TYPE_GRAY && header.bit_depth < 8)
    png_set_expand_gray_1_2_4_to_8(state.png);
  if (header.transparency) png_set_tRNS_to_alpha(state.png);
  if (header.bit_depth == 16) png_set_swap(state.png);  // native order on little-endian hosts
  png_set_interlace_handling(state.png);
  // Applies the conversions requested above to info, so the row size below is the converted one.
  // It must equal the size the row pointers were spaced by, or libpng would write outside its
  // rows.
  png_read_update_info(state.png, state.info);
  if (png_get_rowbytes(state.png, state.info) != row_bytes)
    png_error(state.png, "Unexpected row size after conversion");
  png_read_image(state.png, rows);
  return true;
}

// Predicts the layout read_pixels produces: a palette image with transparency becomes rgba8, so a
// row of 10 pixels takes 40 bytes.
pixel_type type_of(const png_header& header) {
  const bool wide = header.bit_depth == 16;
  bool alpha = header.transparency;
  switch (header.color_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return wide ? pixel_type::grey_alpha16 : pixel_type::grey_alpha8;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return wide ? pixel_type::rgba16 : pixel_type::rgba8;
    case PNG_COLOR_TYPE_GRAY:
      if (alpha) return wide ? pixel_type::grey_alpha16 : pixel_type::grey_alpha8;
      return wide ? pixel_type::grey16 : pixel_type::grey8;
    default:  // RGB and palette
      if (alpha) return wide ? pixel_type::rgba16 : pixel_type::rgba8;
      return wide ? pixel_type::rgb16 : pixel_type::rgb8;
  }
}

// The IHDR chunk always comes first; its size is checked against the allowance before libpng
// reads any further, so a huge declared size is refused even when the rest of the file is cut.
void check_declared_size(bytes_view data, const allowance& budget) {
  // The signature takes 8 bytes, the chunk length 4, its type 4 and its data 13, 29 in all.
  // Anything else is left for libpng to judge.
  if (data.size() < 29 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) return;
  auto be32 = [&](std::size_t at) {
    return std::uint64_t{data[at]} << 24 | std::uint64_t{data[at + 1]} << 16 |
           std::uint64_t{data[at + 2]} << 8 | data[at + 3];
  };
  const std::uint8_t depth = data[24], colour = data[25];
  // Depths under 8 count as one byte per sample since they are expanded, and transparency is not
  // known yet, so it is left out. A 1000 by 1000 RGB image at depth 16 needs 1000 * 1000 * 6 =
  // 6,000,000 bytes.
  const std::uint64_t channels = colour == PNG_COLOR_TYPE_GRAY_ALPHA  ? 2
                                 : colour == PNG_COLOR_TYPE_RGB       ? 3
                                 : colour == PNG_COLOR_TYPE_PALETTE   ? 3
                                 : colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                      : 1;
  if (checked_size(be32(16), be32(20), channels * (depth == 16 ? 2 : 1)) > budget.remaining())
    throw decode_error(memory_limit_text);
}

}  // namespace

decoded_image decode_png(bytes_view data, allowance& budget) {
  check_declared_size(data, budget);
  png_state state;
  state.data = data;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (!state.png) throw decode_error(memory_limit_text);
  state.info = png_create_info_struct(state.png);
  if (!state.info) throw decode_error(memory_limit_text);

  png_header header;
  if (!read_header(state, header)) throw decode_error(state.message);

  decoded_image image = budget.allocate(header.width, header.height, type_of(header));
  const std::size_t row_bytes = image.width * bytes_per_pixel(image.type);
  budget.reserve(checked_size(image.height, sizeof(png_bytep)));
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.pixels.data() + y * row_bytes;
  png_set_chunk_malloc_max(state.png, budget.remaining());

  if (!read_pixels(state, header, rows.data(), row_bytes)) throw decode_error(state.message);
  return image;
}

}  // namespace lumivox::image
