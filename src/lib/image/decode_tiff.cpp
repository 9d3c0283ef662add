/*
 * Decodes a TIFF held in memory into 8-bit RGB or RGBA through libtiff's RGBA image interface. The
 * callbacks present the byte span to libtiff as a read-only file, and they share one memory_file,
 * which holds the read position and the first error text. decode_tiff opens the file, checks that
 * libtiff can convert it, claims the pixel buffer and then fetches the raster. A last pass either
 * undoes the alpha premultiplication or drops the unused fourth byte.
 */
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "decoders.hpp"

namespace lumivox::image {
namespace {

struct memory_file {
  bytes_view data;
  toff_t pos = 0;
  std::string first_error;
};

tsize_t read_proc(thandle_t handle, tdata_t out, tsize_t size) {
  auto* file = static_cast<memory_file*>(handle);
  // A position at or past the end reads as end of file, which also keeps the subtraction below
  // from wrapping.
  if (size < 0 || file->pos >= file->data.size()) return 0;
  const auto n = std::min<toff_t>(static_cast<toff_t>(size), file->data.size() - file->pos);
  std::memcpy(out, file->data.data() + file->pos, n);
  file->pos += n;
  return static_cast<tsize_t>(n);
}

tsize_t write_proc(thandle_t, tdata_t, tsize_t) { return -1; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<memory_file*>(handle);
  toff_t base = whence == SEEK_CUR ? file->pos : whence == SEEK_END ? file->data.size() : 0;
  // Refuses a sum that would wrap around toff_t. A position past the end is accepted, and
  // read_proc then returns 0 there.
  if (offset > static_cast<toff_t>(-1) - base) return static_cast<toff_t>(-1);
  file->pos = base + offset;
  return file->pos;
}

int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return static_cast<memory_file*>(handle)->data.size(); }

// Reading straight from our buffer: libtiff never writes through a read-only mapping.
int map_proc(thandle_t handle, tdata_t* base, toff_t* size) {
  auto* file = static_cast<memory_file*>(handle);
  *base = const_cast<std::uint8_t*>(file->data.data());
  *size = file->data.size();
  return 1;
}

void unmap_proc(thandle_t, tdata_t, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* file = static_cast<memory_file*>(user);
  // Only the first message is kept, cut to 511 characters, since later ones are often consequences
  // of it. Returning 1 tells libtiff the error is handled, so its global handler is not called as
  // well.
  if (file->first_error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    file->first_error = text;
  }
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct options_deleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct tiff_deleter {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct rgba_image {
  TIFFRGBAImage image{};
  bool started = false;
  ~rgba_image() {
    if (started) TIFFRGBAImageEnd(&image);
  }
};

// Turns the recorded libtiff message into a decode_error. A message that mentions memory is
// reported as the memory limit, which is how a refusal under the allocation cap set in decode_tiff
// reaches the caller.
[[noreturn]] void fail(const memory_file& file, const char* fallback) {
  if (file.first_error.find("Memory") != std::string::npos ||
      file.first_error.find("memory") != std::string::npos)
    throw decode_error(memory_limit_text);
  throw decode_error(file.first_error.empty() ? fallback : file.first_error);
}

}  // namespace

decoded_image decode_tiff(bytes_view data, allowance& budget) {
  // Declared before the TIFF handle so that it outlives it: libtiff keeps this address for the
  // callbacks, including those run by TIFFClose.
  memory_file file{data, 0, {}};
  std::unique_ptr<TIFFOpenOptions, options_deleter> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &file);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(budget.remaining()));
  std::unique_ptr<TIFF, tiff_deleter> tiff(
      TIFFClientOpenExt("memory", "r", &file, read_proc, write_proc, seek_proc, close_proc,
                        size_proc, map_proc, unmap_proc, options.get()));
  if (!tiff) fail(file, "Failed to open the TIFF file");

  char message[1024] = {};
  // Declared after the handle, so TIFFRGBAImageEnd runs before TIFFClose. It runs only if
  // TIFFRGBAImageBegin succeeded, which `started` records.
  rgba_image rgba;
  if (!TIFFRGBAImageOK(tiff.get(), message) ||
      !(rgba.started = TIFFRGBAImageBegin(&rgba.image, tiff.get(), 0, message) != 0)) {
    // These two functions explain a refusal in `message`; it is used only when the error handler
    // recorded nothing.
    if (file.first_error.empty()) file.first_error = message;
    fail(file, "Unsupported TIFF file");
  }
  decoded_image image = budget.allocate(rgba.image.width, rgba.image.height, pixel_type::rgba8);
  // Rows in the order they are stored: the orientation tag is not applied.
  rgba.image.req_orientation = rgba.image.orientation;
  static_assert(std::endian::native == std::endian::little, "TIFF rasters are ABGR words");
  if (!TIFFRGBAImageGet(&rgba.image, reinterpret_cast<std::uint32_t*>(image.pixels.data()),
                        image.width, image.height))
    fail(file, "Failed to read the TIFF pixels");

  if (rgba.image.alpha != 0) {
    // libtiff hands back premultiplied colour for both kinds of alpha; we keep it straight.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      const unsigned a = image.pixels[i + 3];
      // Zero alpha would divide by zero, and full alpha leaves the colour as it is.
      if (a == 0 || a == 255) continue;
      // Divides by alpha with rounding: colour 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
      // Colour above its alpha would exceed 255, so the result is capped.
      for (std::size_t c = 0; c < 3; ++c)
        image.pixels[i + c] =
            static_cast<std::uint8_t>(std::min(255u, (image.pixels[i + c] * 255u + a / 2) / a));
    }
  } else {
    // No alpha samples: the fourth byte is always opaque, so hand back RGB.
    const std::size_t count = std::size_t{image.width} * image.height;
    // Packs the pixels in place from front to back, so a write never reaches a pixel still to be
    // read. Pixel 1 moves from bytes 4..6 to 3..5; such overlap is why this is memmove and not
    // memcpy.
    for (std::size_t i = 0; i < count; ++i)
      std::memmove(&image.pixels[i * 3], &image.pixels[i * 4], 3);
    image.pixels.resize(count * 3);
    image.type = pixel_type::rgb8;
  }
  return image;
}

}  // namespace lumivox::image
