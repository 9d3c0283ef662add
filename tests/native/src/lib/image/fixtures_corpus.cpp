/*
 * Gathers small sample images under file-like names by calling the fixture builders, both those
 * that use a format's library and those that lay out bytes by hand. The list is built anew at each
 * call, and its sizes are kept to a few pixels a side.
 */
#include "fixtures.hpp"

namespace lumivox::image::fixtures {

// The plain text, SVG, TGA and blank run-length fixtures are not in the list. One entry,
// header-only.png, stops after its IHDR chunk on purpose.
std::vector<std::pair<std::string, bytes>> corpus() {
  return {
      {"rgb.png", png(16, 12)},
      {"rgba.png", png(16, 12, png_kind::rgba)},
      {"palette.png", png(8, 8, png_kind::palette)},
      {"grey16.png", png(8, 8, png_kind::grey16)},
      {"header-only.png", png_header_only(64, 64)},
      {"rgb.jpg", jpeg(24, 16)},
      {"grey.jpg", jpeg(16, 16, true)},
      {"pattern.gif", gif(16, 12)},
      {"rgb.webp", webp(16, 12, false)},
      {"rgba.webp", webp(16, 12, true)},
      {"rgb.tif", tiff(16, 12, false)},
      {"rgba.tif", tiff(16, 12, true)},
      {"pattern.exr", openexr(8, 8)},
      {"rgb.qoi", qoi(16, 12, 3)},
      {"rgba.qoi", qoi(16, 12, 4)},
      {"rgb24.bmp", bmp_24(5, 3)},
      {"bitfields.bmp", bmp_32_bitfields_alpha()},
      {"rgb565.bmp", bmp_16_565()},
      {"mono.bmp", bmp_1bit()},
      {"rle8.bmp", bmp_rle8()},
      {"rle4.bmp", bmp_rle4()},
      {"bitmap.ico", ico_bmp()},
      {"png.ico", ico_png()},
      {"p1.pbm", pnm('1')},
      {"p2.pgm", pnm('2')},
      {"p3.ppm", pnm('3')},
      {"p4.pbm", pnm('4')},
      {"p5.pgm", pnm('5')},
      {"p6.ppm", pnm('6')},
      {"p7.pam", pnm('7')},
      {"pattern.ff", farbfeld()},
      {"dxt1.dds", dds(dxt::dxt1)},
      {"dxt3.dds", dds(dxt::dxt3)},
      {"dxt5.dds", dds(dxt::dxt5)},
      {"pattern.hdr", hdr()},
      {"ftyp.avif", avif()},
  };
}

}  // namespace lumivox::image::fixtures
