/*
 * Encodes 8-bit RGB or RGBA pixels as lossy WebP in memory. encode_webp sets up the configuration,
 * imports the pixels into a libwebp picture, and encodes through a memory writer whose bytes are
 * then copied into the result. Failures are not thrown: each sets `error` to a name and leaves
 * `webp` empty, so an empty `error` means success.
 */
#include "encode_webp.hpp"

#include <webp/encode.h>

namespace lumivox::image {
namespace {

// Owns what libwebp allocates for the picture and the output, so every early return releases both.
// Initialising both in the constructor makes the cleanup valid even if nothing was ever imported
// or written.
struct picture_guard {
  WebPPicture picture;
  WebPMemoryWriter writer;
  picture_guard() {
    WebPPictureInit(&picture);
    WebPMemoryWriterInit(&writer);
  }
  ~picture_guard() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
};

}  // namespace

// Maps a code to the spelling of its libwebp constant. A value outside the enumeration matches no
// case and falls through to the final return.
const char* encoding_error_name(int code) {
  switch (static_cast<WebPEncodingError>(code)) {
    case VP8_ENC_OK:
      return "VP8_ENC_OK";
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
      return "VP8_ENC_ERROR_OUT_OF_MEMORY";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY";
    case VP8_ENC_ERROR_NULL_PARAMETER:
      return "VP8_ENC_ERROR_NULL_PARAMETER";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
      return "VP8_ENC_ERROR_INVALID_CONFIGURATION";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "VP8_ENC_ERROR_BAD_DIMENSION";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
      return "VP8_ENC_ERROR_PARTITION0_OVERFLOW";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "VP8_ENC_ERROR_PARTITION_OVERFLOW";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "VP8_ENC_ERROR_BAD_WRITE";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "VP8_ENC_ERROR_FILE_TOO_BIG";
    case VP8_ENC_ERROR_USER_ABORT:
      return "VP8_ENC_ERROR_USER_ABORT";
    case VP8_ENC_ERROR_LAST:
      return "VP8_ENC_ERROR_LAST";
  }
  return "VP8_ENC_ERROR_LAST";
}

encode_result encode_webp(const decoded_image& image) {
  encode_result result;
  // Other layouts have to go through to_eight_bit first.
  if (image.type != pixel_type::rgb8 && image.type != pixel_type::rgba8) {
    result.error = "Unimplemented";
    return result;
  }
  WebPConfig config;
  // Fails when the libwebp headers and library are incompatible. The preset's quality of 75 is
  // replaced below.
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f)) {
    result.error = encoding_error_name(VP8_ENC_ERROR_INVALID_CONFIGURATION);
    return result;
  }
  config.lossless = 0;
  config.alpha_compression = 1;
  config.quality = 90.0f;

  picture_guard guard;
  WebPPicture& picture = guard.picture;
  // Must be set before the import, which reads it to decide whether to store ARGB or YUV samples.
  picture.use_argb = 1;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  const bool alpha = image.type == pixel_type::rgba8;
  const int stride = static_cast<int>(image.width * (alpha ? 4 : 3));
  const int imported = alpha ? WebPPictureImportRGBA(&picture, image.pixels.data(), stride)
                             : WebPPictureImportRGB(&picture, image.pixels.data(), stride);
  if (!imported) {
    // A failed import may leave no code in the picture; it is then reported as out of memory
    // rather than as VP8_ENC_OK.
    result.error = encoding_error_name(
        picture.error_code != VP8_ENC_OK ? picture.error_code : VP8_ENC_ERROR_OUT_OF_MEMORY);
    return result;
  }
  // WebPMemoryWrite finds its buffer through custom_ptr, so the two have to be set together and
  // before WebPEncode.
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &guard.writer;
  if (!WebPEncode(&config, &picture)) {
    result.error = encoding_error_name(picture.error_code);
    return result;
  }
  // The writer's memory is freed with the guard, hence the copy.
  result.webp.assign(guard.writer.mem, guard.writer.mem + guard.writer.size);
  return result;
}

}  // namespace lumivox::image
