#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "decoders.hpp"
#include "fit.hpp"
#include "resample.hpp"

namespace lumivox::image {
namespace {

// libjpeg reports errors by longjmp; the guarded steps keep only trivially destructible locals.
struct jpeg_state {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool out_of_memory = false;

  jpeg_state() {
    info.err = jpeg_std_error(&errors);
    errors.error_exit = on_error;
    errors.emit_message = on_message;
    jpeg_create_decompress(&info);
  }
  ~jpeg_state() { jpeg_destroy_decompress(&info); }

  static void on_error(j_common_ptr common) {
    auto* state = reinterpret_cast<jpeg_state*>(common);  // `info` is the first member
    const int code = common->err->msg_code;
    state->out_of_memory = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
    common->err->format_message(common, state->message);
    std::longjmp(state->jump, 1);
  }

  // A file that ends early is only a warning to libjpeg, which fills the rest with grey: that
  // picture is not the user's, so it fails like any other damage. Other warnings pass.
  static void on_message(j_common_ptr common, int level) {
    if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) on_error(common);
  }
};

// Hands libjpeg the head, then each piece once it has arrived. The end of the pieces before the
// image's end is the short file of jpeg_mem_src: the same warning, so the same failure.
struct piece_source {
  jpeg_source_mgr manager{};  // first member: libjpeg hands back a pointer to it
  piece_reader* rest = nullptr;
  std::string piece;

  piece_source(std::string head, piece_reader& reader) : rest(&reader), piece(std::move(head)) {
    manager.init_source = [](j_decompress_ptr) {};
    manager.fill_input_buffer = fill;
    manager.skip_input_data = skip;
    manager.resync_to_restart = jpeg_resync_to_restart;
    manager.term_source = [](j_decompress_ptr) {};
    manager.next_input_byte = reinterpret_cast<const JOCTET*>(piece.data());
    manager.bytes_in_buffer = piece.size();
  }

  bool take_next() {
    while (rest->next(piece))
      if (!piece.empty()) return true;
    return false;
  }

  // Keeps no object with a destructor alive: the warning below leaves by longjmp.
  static boolean fill(j_decompress_ptr info) {
    static const JOCTET end_marker[] = {0xFF, JPEG_EOI};
    auto* source = reinterpret_cast<piece_source*>(info->src);
    if (source->take_next()) {
      info->src->next_input_byte = reinterpret_cast<const JOCTET*>(source->piece.data());
      info->src->bytes_in_buffer = source->piece.size();
      return TRUE;
    }
    WARNMS(info, JWRN_JPEG_EOF);
    info->src->next_input_byte = end_marker;
    info->src->bytes_in_buffer = sizeof end_marker;
    return TRUE;
  }

  static void skip(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    while (count > static_cast<long>(info->src->bytes_in_buffer)) {
      count -= static_cast<long>(info->src->bytes_in_buffer);
      fill(info);
    }
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= static_cast<std::size_t>(count);
  }
};

bool read_header(jpeg_state& state, bytes_view data) {
  if (setjmp(state.jump)) return false;
  jpeg_mem_src(&state.info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&state.info, TRUE);
  return true;
}

bool read_header(jpeg_state& state, piece_source& source) {
  if (setjmp(state.jump)) return false;
  state.info.src = &source.manager;
  jpeg_read_header(&state.info, TRUE);
  return true;
}

// libjpeg scales by 1/2, 1/4 or 1/8 inside its inverse DCT: the smallest of those scales that
// divides both sides and is still no smaller than `target`, or 1 when none is. A side it does not
// divide would gain a padded part pixel, shifting the picture once it is fitted.
unsigned dct_scale_denominator(const jpeg_decompress_struct& info, image_size target) {
  for (const unsigned denominator : {8u, 4u, 2u}) {
    const auto fits = [denominator](JDIMENSION side, std::uint32_t wanted) {
      return side % denominator == 0 && side / denominator >= wanted;
    };
    if (fits(info.image_width, target.width) && fits(info.image_height, target.height))
      return denominator;
  }
  return 1;
}

bool scale_output(jpeg_state& state, unsigned denominator) {
  if (setjmp(state.jump)) return false;
  state.info.scale_num = 1;
  state.info.scale_denom = denominator;
  jpeg_calc_output_dimensions(&state.info);
  return true;
}

void cmyk_to_rgb(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    out[0] = static_cast<std::uint8_t>(c * k / 255);
    out[1] = static_cast<std::uint8_t>(m * k / 255);
    out[2] = static_cast<std::uint8_t>(y * k / 255);
  }
}

bool read_pixels(jpeg_state& state, std::uint8_t* pixels, std::size_t row_bytes, JSAMPLE* cmyk_row,
                 bool inverted) {
  if (setjmp(state.jump)) return false;
  jpeg_start_decompress(&state.info);
  while (state.info.output_scanline < state.info.output_height) {
    std::uint8_t* target = pixels + state.info.output_scanline * row_bytes;
    JSAMPROW row = cmyk_row ? cmyk_row : target;
    jpeg_read_scanlines(&state.info, &row, 1);
    if (cmyk_row) cmyk_to_rgb(cmyk_row, target, state.info.output_width, inverted);
  }
  jpeg_finish_decompress(&state.info);
  return true;
}

[[noreturn]] void fail(const jpeg_state& state) {
  throw decode_error(state.out_of_memory ? memory_limit_text : state.message);
}

// Decodes once the header is read, from whichever source the state reads.
decoded_image decode_read_header(jpeg_state& state, allowance& budget, std::uint32_t fit_within) {
  const auto space = state.info.jpeg_color_space;
  const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
  const bool grey = space == JCS_GRAYSCALE;
  state.info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;

  // The fitted size comes from the picture's own size, so scaling never changes it.
  const auto target = fit_within
                          ? fit_size(state.info.image_width, state.info.image_height, fit_within)
                          : std::nullopt;
  if (!scale_output(state, target ? dct_scale_denominator(state.info, *target) : 1)) fail(state);

  decoded_image image = budget.allocate(state.info.output_width, state.info.output_height,
                                        grey ? pixel_type::grey8 : pixel_type::rgb8);
  std::vector<JSAMPLE> cmyk_row;
  if (cmyk) {
    budget.reserve(checked_size(image.width, 4));
    cmyk_row.resize(std::size_t{image.width} * 4);
  }
  state.info.mem->max_memory_to_use = static_cast<long>(budget.remaining());
  // Adobe writes CMYK inverted; its marker says so.
  const bool inverted = state.info.saw_Adobe_marker;
  if (!read_pixels(state, image.pixels.data(), image.width * bytes_per_pixel(image.type),
                   cmyk ? cmyk_row.data() : nullptr, inverted))
    fail(state);
  if (target && (image.width != target->width || image.height != target->height))
    return resample(image, *target, budget);
  return image;
}

}  // namespace

decoded_image decode_jpeg(bytes_view data, allowance& budget, std::uint32_t fit_within) {
  jpeg_state state;
  if (!read_header(state, data)) fail(state);
  return decode_read_header(state, budget, fit_within);
}

decoded_image decode_jpeg(std::string head, piece_reader& rest, allowance& budget,
                          std::uint32_t fit_within) {
  jpeg_state state;
  piece_source source(std::move(head), rest);
  if (!read_header(state, source)) fail(state);
  return decode_read_header(state, budget, fit_within);
}

}  // namespace lumivox::image
