/*
 * Decodes a WebP into 8-bit RGB or RGBA. decode_webp reads the features first and sends an
 * animation to decode_first_frame, which uses libwebp's demuxer and animation decoder; a still
 * image is decoded straight into the result's own buffer. In both paths the size is learned from
 * the headers and claimed from the budget before pixels are decoded. Failures leave as
 * decode_error, with libwebp status codes translated by fail.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>

#include "decoders.hpp"

namespace lumivox::image {
namespace {

[[noreturn]] void fail(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      throw decode_error(memory_limit_text);
    case VP8_STATUS_INVALID_PARAM:
      throw decode_error("Invalid WebP parameter");
    case VP8_STATUS_BITSTREAM_ERROR:
      throw decode_error("Invalid WebP bitstream");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      throw decode_error("Unsupported WebP feature");
    case VP8_STATUS_NOT_ENOUGH_DATA:
      throw decode_error("The WebP file is truncated");
    // Also takes VP8_STATUS_OK, so fail throws whatever status it is given.
    default:
      throw decode_error("Failed to decode the WebP file");
  }
}

struct anim_deleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// An animation becomes its first frame, composed on the canvas.
decoded_image decode_first_frame(bytes_view data, allowance& budget) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throw decode_error("Invalid WebP parameter");
  // MODE_RGBA is straight, not premultiplied, alpha and matches the rgba8 layout of the result.
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  // Only points at the caller's bytes, which must stay alive while the demuxer and the decoder use
  // them.
  const WebPData input{data.data(), data.size()};
  WebPAnimInfo info;
  {
    // The header alone tells the canvas size, before the decoder allocates it.
    std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&input),
                                                                   WebPDemuxDelete);
    if (!demux) throw decode_error("Invalid WebP bitstream");
    info.canvas_width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    info.canvas_height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  }
  // An animation is returned as rgba8 even if its frames are opaque, because the composed canvas
  // has four channels.
  decoded_image image = budget.allocate(info.canvas_width, info.canvas_height, pixel_type::rgba8);
  // The decoder keeps a canvas of its own and one previous frame.
  budget.reserve(checked_size(info.canvas_width, info.canvas_height, 8));
  std::unique_ptr<WebPAnimDecoder, anim_deleter> decoder(WebPAnimDecoderNew(&input, &options));
  if (!decoder) throw decode_error("Invalid WebP bitstream");
  // Will point into the decoder's own canvas, so the pixels have to be copied out before the
  // decoder is destroyed on return.
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
    throw decode_error("Invalid WebP bitstream");
  std::memcpy(image.pixels.data(), frame, image.pixels.size());
  return image;
}

}  // namespace

decoded_image decode_webp(bytes_view data, allowance& budget) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
  if (status != VP8_STATUS_OK) fail(status);
  if (features.has_animation) return decode_first_frame(data, budget);

  decoded_image image = budget.allocate(static_cast<std::uint32_t>(features.width),
                                        static_cast<std::uint32_t>(features.height),
                                        features.has_alpha ? pixel_type::rgba8 : pixel_type::rgb8);
  // Rows are packed without padding, as decoded_image requires: 100 RGB pixels give a stride of
  // 300.
  const int stride = static_cast<int>(image.width * bytes_per_pixel(image.type));
  const auto* ok = features.has_alpha
                       ? WebPDecodeRGBAInto(data.data(), data.size(), image.pixels.data(),
                                            image.pixels.size(), stride)
                       : WebPDecodeRGBInto(data.data(), data.size(), image.pixels.data(),
                                           image.pixels.size(), stride);
  // Decodes a second time into the same buffer, just to obtain a status code. fail does not
  // return, so a partly filled image is never handed back, even if the second attempt were to
  // succeed.
  if (!ok) {
    // The simple API gives no reason; the advanced one does.
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = stride;
    config.output.u.RGBA.size = image.pixels.size();
    fail(WebPDecode(data.data(), data.size(), &config));
  }
  return image;
}

}  // namespace lumivox::image
