// Fixtures written by the formats' own libraries.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <ImfRgbaFile.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <qoi.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "fixtures.hpp"

namespace lumivox::image::fixtures {
namespace {

// Packs the pattern row by row with no padding, so the stride is width × channels, as webp and qoi
// rely on. A fourth channel is the pattern's alpha.
bytes pattern_pixels(std::uint32_t width, std::uint32_t height, int channels) {
  bytes out;
  out.reserve(std::size_t{width} * height * channels);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) out.push_back(pattern(x, y, width, height, c));
  return out;
}

// A file name of our own in the temp folder, removed when done.
class temp_file {
 public:
  temp_file() {
    std::string name = (std::filesystem::temp_directory_path() / "lumivox-image-XXXXXX").string();
    // mkstemp replaces the X characters in place and creates the file, so the name is kept only
    // afterwards. The descriptor is closed because the image libraries open the file again by
    // path.
    const int fd = mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    path_ = name;
  }
  ~temp_file() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }
  // Call this only once the writer has closed the file, or data still in its buffers will be
  // absent.
  bytes read() const {
    std::ifstream in(path_, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

}  // namespace

std::uint8_t pattern(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                     int channel) {
  // The last column and row reach exactly 255: at width 16, x = 5 gives 1275 / 15 = 85. A side of
  // one pixel gives 0 instead of dividing by zero. The product is 32-bit, so coordinates must stay
  // below about 16.8 million.
  switch (channel) {
    case 0:
      return static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
    case 1:
      return static_cast<std::uint8_t>(height > 1 ? y * 255 / (height - 1) : 0);
    case 2:
      return 96;
    default:
      // Integer division makes an image under four pixels wide fully opaque, as in the 3 × 2 PNG
      // of the icon fixture.
      return x < width / 4 ? 0 : 255;
  }
}

bytes png(std::uint32_t width, std::uint32_t height, png_kind kind) {
  bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, where the structs are released before the failure
  // becomes an exception.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png writer failed");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, std::size_t n) {
        // libpng hands back the pointer given to png_set_write_fn, here the output vector, and
        // each piece is appended to it.
        auto* target = static_cast<bytes*>(png_get_io_ptr(p));
        target->insert(target->end(), data, data + n);
      },
      nullptr);
  int type = PNG_COLOR_TYPE_RGB, depth = 8, channels = 3;
  switch (kind) {
    case png_kind::rgb:
      break;
    case png_kind::rgba:
      type = PNG_COLOR_TYPE_RGB_ALPHA, channels = 4;
      break;
    case png_kind::palette:
      type = PNG_COLOR_TYPE_PALETTE, channels = 1;
      break;
    case png_kind::grey:
      type = PNG_COLOR_TYPE_GRAY, channels = 1;
      break;
    case png_kind::grey16:
      type = PNG_COLOR_TYPE_GRAY, channels = 1, depth = 16;
      break;
    case png_kind::rgb16:
      depth = 16;
      break;
  }
  png_set_IHDR(png, info, width, height, depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The level trades size for speed and leaves the pixels unchanged.
  png_set_compression_level(png, 1);
  if (kind == png_kind::palette) {
    // Four colours, the first one fully transparent.
    png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // Entries beyond the end of the transparency list count as opaque, so one value is enough for
    // four colours.
    png_byte alpha[1] = {0};
    png_set_PLTE(png, info, palette, 4);
    png_set_tRNS(png, info, alpha, 1, nullptr);
  }
  // This writes the palette and transparency chunks too, so both must be set before it.
  png_write_info(png, info);
  const std::size_t sample = depth / 8;
  bytes row(std::size_t{width} * channels * sample);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        // Palette images store an index, which repeats along the diagonals, in place of the
        // pattern's colour.
        std::uint8_t v = kind == png_kind::palette ? static_cast<std::uint8_t>((x + y) % 4)
                                                   : pattern(x, y, width, height, c);
        // Both bytes of a 16-bit sample are equal, so byte order does not matter: 85 becomes
        // 0x5555, which is 21845.
        for (std::size_t s = 0; s < sample; ++s)
          row[(std::size_t{x} * channels + c) * sample + s] = v;  // 16-bit: v * 257
      }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bytes jpeg_from_rows(std::uint32_t width, std::uint32_t height, int components, int quality,
                     const row_filler& fill) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The standard handler ends the process on a fatal error, so no exception comes from a failed
  // write.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates the memory and grows it as needed. The pointer and
  // size are final only after jpeg_finish_compress, and the caller must free the buffer.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; the quality comes after,
  // since this call would reset it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  bytes row(std::size_t{width} * components);
  // next_scanline moves on as each row is written, so it serves as both loop counter and y. The
  // row buffer is reused, and whatever fill leaves untouched keeps the samples of the row before.
  while (info.next_scanline < height) {
    fill(info.next_scanline, row);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

bytes jpeg(std::uint32_t width, std::uint32_t height, bool grey) {
  const int components = grey ? 1 : 3;
  // JPEG is lossy, so decoded samples only come close to the pattern and need a tolerance when
  // compared.
  return jpeg_from_rows(
      width, height, components, 92, [&](std::uint32_t y, std::span<std::uint8_t> row) {
        for (std::uint32_t x = 0; x < width; ++x)
          for (int c = 0; c < components; ++c)
            row[std::size_t{x} * components + c] = pattern(x, y, width, height, c);
      });
}

bytes gif(std::uint32_t width, std::uint32_t height) {
  bytes out;
  int error = 0;
  GifFileType* file = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        // UserData is the first argument of EGifOpen. The callback returns the number of bytes
        // taken, and giflib treats a different count as a failed write.
        auto* target = static_cast<bytes*>(g->UserData);
        target->insert(target->end(), data, data + n);
        return n;
      },
      &error);
  GifColorType colours[256];
  // The GIF does not carry the shared pattern: a pixel's index is (x + y) % 256 and index i means
  // red i, green 255 - i, blue 7. At x + y = 20 that is 20, 235, 7.
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), 7};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifSetGifVersion(file, true);
  EGifPutScreenDesc(file, static_cast<int>(width), static_cast<int>(height), 8, 0, map);
  // The null map makes the image use the global colours given with the screen description, which
  // must be written first.
  EGifPutImageDesc(file, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr);
  std::vector<GifPixelType> line(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) line[x] = static_cast<GifPixelType>((x + y) % 256);
    EGifPutLine(file, line.data(), static_cast<int>(width));
  }
  // Closing writes the trailer, so the output is complete only after this. giflib keeps its own
  // copy of the map, so ours is freed separately.
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return out;
}

bytes webp(std::uint32_t width, std::uint32_t height, bool alpha) {
  const bytes pixels = pattern_pixels(width, height, alpha ? 4 : 3);
  std::uint8_t* output = nullptr;
  // Lossless encoding returns visible pixels exactly. With the default settings, colours under
  // zero alpha may change, so only the alpha can be relied on in the left quarter.
  const std::size_t size =
      alpha ? WebPEncodeLosslessRGBA(pixels.data(), static_cast<int>(width),
                                     static_cast<int>(height), static_cast<int>(width * 4), &output)
            : WebPEncodeLosslessRGB(pixels.data(), static_cast<int>(width),
                                    static_cast<int>(height), static_cast<int>(width * 3), &output);
  bytes out(output, output + size);
  // The buffer belongs to libwebp and goes back through its own function, after the copy.
  WebPFree(output);
  return out;
}

bytes tiff(std::uint32_t width, std::uint32_t height, bool alpha) {
  temp_file file;
  TIFF* tif = TIFFOpen(file.path().c_str(), "w");
  const int channels = alpha ? 4 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  if (alpha) {
    // The fourth sample must be declared, here as alpha that is not multiplied into the colours,
    // which matches how the pattern is written.
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  bytes row(std::size_t{width} * channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        row[std::size_t{x} * channels + c] = pattern(x, y, width, height, c);
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  // Closing writes the directory that describes the image, so the file is read back only after it.
  TIFFClose(tif);
  return file.read();
}

bytes openexr(std::uint32_t width, std::uint32_t height) {
  temp_file file;
  // Red and green follow the pattern scaled to 0..1, but blue is 0.5 instead of 96 / 255 and every
  // pixel is opaque.
  std::vector<Imf::Rgba> pixels(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      pixels[std::size_t{y} * width + x] =
          Imf::Rgba(pattern(x, y, width, height, 0) / 255.0f,
                    pattern(x, y, width, height, 1) / 255.0f, 0.5f, 1.0f);
  {
    // The inner scope destroys the writer, which finishes the file, before it is read.
    Imf::RgbaOutputFile out(file.path().c_str(), static_cast<int>(width), static_cast<int>(height),
                            Imf::WRITE_RGBA);
    // Strides count pixels and not bytes: 1 across, width down.
    out.setFrameBuffer(pixels.data(), 1, width);
    out.writePixels(static_cast<int>(height));
  }
  return file.read();
}

bytes qoi(std::uint32_t width, std::uint32_t height, int channels) {
  const bytes pixels = pattern_pixels(width, height, channels);
  // The colour space is only a tag in the header; the encoder does not convert the samples.
  const qoi_desc desc{width, height, static_cast<unsigned char>(channels), QOI_SRGB};
  int size = 0;
  void* encoded = qoi_encode(pixels.data(), &desc, &size);
  bytes out(static_cast<std::uint8_t*>(encoded), static_cast<std::uint8_t*>(encoded) + size);
  // The encoder allocates with malloc, so the result is copied and then released with free.
  std::free(encoded);
  return out;
}

}  // namespace lumivox::image::fixtures
