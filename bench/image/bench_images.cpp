/*
 * Computes pictures from formulas and returns them encoded in memory as JPEG or PNG. Both writers
 * ask sample for each colour value, row by row, and pass it one noise state that starts from a
 * fixed seed on each call. As every sample advances that state, the grain depends on the order in
 * which pixels are visited.
 */
#include "bench_images.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fixtures.hpp"

namespace lumivox::image::bench {
namespace {

std::uint8_t sample(std::uint32_t x, std::uint32_t y, int c, std::uint32_t& noise) {
  noise = noise * 1664525u + 1013904223u;
  const double fx = x / 97.0, fy = y / 131.0;
  double v = 128 + 70 * std::sin(fx + c) * std::cos(fy * 0.7 - c) + 30 * std::sin((fx + fy) * 3);
  // Tiles of 160x120 pixels are inverted along diagonals: x=320, y=360 gives 2 + 3 = 5, so that
  // tile flips.
  if (((x / 160) + (y / 120)) % 5 == 0) v = 255 - v;  // hard edges
  v += static_cast<int>(noise >> 28) - 8;             // grain
  // The terms above keep v between 19 and 235, so the clamp matters only if an amplitude is
  // raised.
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

std::vector<std::uint8_t> photo_jpeg(std::uint32_t width, std::uint32_t height) {
  std::uint32_t noise = 1;
  return fixtures::jpeg_from_rows(width, height, 3, 90,
                                  [&](std::uint32_t y, std::span<std::uint8_t> row) {
                                    for (std::uint32_t x = 0; x < width; ++x)
                                      for (int c = 0; c < 3; ++c)
                                        row[x * 3 + c] = sample(x, y, c, noise);
                                  });
}

std::vector<std::uint8_t> photo_png_rgba(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png writer failed");
  // The lambda must convert to a plain function pointer and so captures nothing; the io pointer
  // carries the address of out to it instead.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, std::size_t n) {
        auto* target = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        target->insert(target->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(std::size_t{width} * 4);
  std::uint32_t noise = 7;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) row[x * 4 + c] = sample(x, y, c, noise);
      // A soft round cut-out: transparent corners, a feathered rim.
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      const double r = std::sqrt(dx * dx + dy * dy) / (width / 2.0);
      // Alpha is full up to r = 0.9 and falls to 0 at r = 1. At width 2000, a pixel 950 from the
      // centre has r = 0.95 and gets 127.
      row[x * 4 + 3] = static_cast<std::uint8_t>(std::clamp((1.0 - r) * 2550.0, 0.0, 255.0));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace lumivox::image::bench
