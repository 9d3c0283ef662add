#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Image files made in memory by the formats' own writers, or crafted byte by byte where the
// format is simple or the file must be odd.
namespace lumivox::image::fixtures {

using bytes = std::vector<std::uint8_t>;

// The pattern every written fixture carries: red grows across, green down, blue fixed; alpha
// (when asked for) is transparent in the left quarter.
std::uint8_t pattern(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                     int channel);

enum class png_kind { rgb, rgba, palette, grey, grey16, rgb16 };
bytes png(std::uint32_t width, std::uint32_t height, png_kind kind = png_kind::rgb);
// A valid signature and IHDR declaring the size, then nothing.
bytes png_header_only(std::uint32_t width, std::uint32_t height);
bytes jpeg(std::uint32_t width, std::uint32_t height, bool grey = false);
// Writes each row's samples (`components` per pixel), given its y, top to bottom.
using row_filler = std::function<void(std::uint32_t y, std::span<std::uint8_t> row)>;
// A JPEG of 1 (grey) or 3 (RGB) components from rows the caller fills.
bytes jpeg_from_rows(std::uint32_t width, std::uint32_t height, int components, int quality,
                     const row_filler& fill);
bytes gif(std::uint32_t width, std::uint32_t height);
bytes webp(std::uint32_t width, std::uint32_t height, bool alpha);
bytes tiff(std::uint32_t width, std::uint32_t height, bool alpha);
bytes openexr(std::uint32_t width, std::uint32_t height);
bytes qoi(std::uint32_t width, std::uint32_t height, int channels);

bytes bmp_24(std::uint32_t width, std::uint32_t height);
bytes bmp_32_bitfields_alpha();  // 2 × 1: opaque red, half-transparent green
bytes bmp_16_565();              // 2 × 1: red, blue
bytes bmp_1bit();                // 9 × 2 with a two-colour palette
bytes bmp_rle8();                // 4 × 2 run-length with palette indices
bytes bmp_rle4();                // 4 × 2 run-length, four bits per pixel
// A run-length file of any declared size whose data ends at once: 60 bytes.
bytes bmp_rle8_blank(std::int32_t width, std::int32_t height);
bytes ico_bmp();  // 2 × 2, 24-bit with the AND mask hiding one pixel
bytes ico_png();  // a 3 × 2 PNG inside an icon

bytes pnm(char kind);  // "P1" to "P7", 2 × 2
bytes farbfeld();      // 2 × 1
enum class dxt { dxt1, dxt3, dxt5 };
bytes dds(dxt kind);  // 4 × 4, one block
bytes hdr();          // 8 × 2, new run-length scanlines

bytes avif();
bytes text();
bytes svg();
bytes tga();

// Small files of every kind, named, for the fuzzer's seed corpus.
std::vector<std::pair<std::string, bytes>> corpus();

}  // namespace lumivox::image::fixtures
