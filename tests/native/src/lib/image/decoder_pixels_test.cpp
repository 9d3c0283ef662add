#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "fixtures.hpp"
#include "image/decode.hpp"

namespace lumivox::image {
namespace {

using fixtures::bytes;

struct pixel_case {
  const char* name;
  std::function<bytes()> make;
  std::uint32_t width, height;
  pixel_type type;
  std::vector<std::uint8_t> pixels;  // expected bytes, or empty to use `expected_at`
  std::function<std::uint8_t(std::uint32_t x, std::uint32_t y, int c)> expected_at = nullptr;
};

std::uint8_t pattern_of(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y, int c) {
  return fixtures::pattern(x, y, w, h, c);
}

std::vector<std::uint8_t> u16_bytes(std::initializer_list<std::uint16_t> values) {
  std::vector<std::uint8_t> out(values.size() * 2);
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

class decoded_pixels : public testing::TestWithParam<pixel_case> {};

TEST_P(decoded_pixels, decoder_returns_the_stored_pixels) {
  const auto& c = GetParam();
  const decoded_image image = decode_image(c.make());
  ASSERT_EQ(image.width, c.width);
  ASSERT_EQ(image.height, c.height);
  ASSERT_EQ(image.type, c.type);
  if (!c.pixels.empty()) {
    EXPECT_EQ(image.pixels, c.pixels);
    return;
  }
  const std::size_t channels = channel_count(c.type);
  ASSERT_EQ(image.pixels.size(), std::size_t{c.width} * c.height * channels);
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x)
      for (std::size_t ch = 0; ch < channels; ++ch) {
        // Colour under a fully transparent pixel carries nothing; writers may drop it.
        const bool hidden = has_alpha(c.type) && ch + 1 < channels &&
                            c.expected_at(x, y, static_cast<int>(channels - 1)) == 0;
        if (hidden) continue;
        ASSERT_EQ(image.pixels[(std::size_t{y} * c.width + x) * channels + ch],
                  c.expected_at(x, y, static_cast<int>(ch)))
            << "at " << x << "," << y << " channel " << ch;
      }
}

auto pattern_rgb(std::uint32_t w, std::uint32_t h) {
  return [w, h](std::uint32_t x, std::uint32_t y, int c) { return pattern_of(w, h, x, y, c); };
}

INSTANTIATE_TEST_SUITE_P(
    image_decoders, decoded_pixels,
    testing::Values(
        pixel_case{"png_rgb",
                   [] { return fixtures::png(7, 5); },
                   7,
                   5,
                   pixel_type::rgb8,
                   {},
                   pattern_rgb(7, 5)},
        pixel_case{"png_rgba",
                   [] { return fixtures::png(8, 3, fixtures::png_kind::rgba); },
                   8,
                   3,
                   pixel_type::rgba8,
                   {},
                   pattern_rgb(8, 3)},
        pixel_case{"png_palette_with_transparency",
                   [] { return fixtures::png(2, 2, fixtures::png_kind::palette); },
                   2,
                   2,
                   pixel_type::rgba8,
                   {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}},
        pixel_case{"png_grey_stays_grey",
                   [] { return fixtures::png(4, 4, fixtures::png_kind::grey); },
                   4,
                   4,
                   pixel_type::grey8,
                   {},
                   pattern_rgb(4, 4)},
        pixel_case{"png_16_bit_stays_16_bit",
                   [] { return fixtures::png(2, 1, fixtures::png_kind::grey16); }, 2, 1,
                   pixel_type::grey16, u16_bytes({0, 65535})},
        pixel_case{"gif_first_frame",
                   [] { return fixtures::gif(5, 4); },
                   5,
                   4,
                   pixel_type::rgba8,
                   {},
                   [](std::uint32_t x, std::uint32_t y, int c) -> std::uint8_t {
                     const auto i = static_cast<std::uint8_t>((x + y) % 256);
                     const std::uint8_t rgba[] = {i, static_cast<std::uint8_t>(255 - i), 7, 255};
                     return rgba[c];
                   }},
        pixel_case{"webp_lossless_rgba",
                   [] { return fixtures::webp(6, 4, true); },
                   6,
                   4,
                   pixel_type::rgba8,
                   {},
                   pattern_rgb(6, 4)},
        pixel_case{"webp_lossless_rgb",
                   [] { return fixtures::webp(6, 4, false); },
                   6,
                   4,
                   pixel_type::rgb8,
                   {},
                   pattern_rgb(6, 4)},
        pixel_case{"tiff_rgb",
                   [] { return fixtures::tiff(9, 20, false); },
                   9,
                   20,
                   pixel_type::rgb8,
                   {},
                   pattern_rgb(9, 20)},
        pixel_case{"tiff_rgba",
                   [] { return fixtures::tiff(9, 20, true); },
                   9,
                   20,
                   pixel_type::rgba8,
                   {},
                   pattern_rgb(9, 20)},
        pixel_case{"qoi_rgb",
                   [] { return fixtures::qoi(5, 5, 3); },
                   5,
                   5,
                   pixel_type::rgb8,
                   {},
                   pattern_rgb(5, 5)},
        pixel_case{"qoi_rgba",
                   [] { return fixtures::qoi(5, 5, 4); },
                   5,
                   5,
                   pixel_type::rgba8,
                   {},
                   pattern_rgb(5, 5)},
        pixel_case{"bmp_24_bit_bottom_up",
                   [] { return fixtures::bmp_24(5, 3); },
                   5,
                   3,
                   pixel_type::rgb8,
                   {},
                   pattern_rgb(5, 3)},
        pixel_case{"bmp_bit_fields_with_alpha",
                   fixtures::bmp_32_bitfields_alpha,
                   2,
                   1,
                   pixel_type::rgba8,
                   {255, 0, 0, 255, 0, 255, 0, 128}},
        pixel_case{
            "bmp_16_bit_565", fixtures::bmp_16_565, 2, 1, pixel_type::rgb8, {255, 0, 0, 0, 0, 255}},
        pixel_case{"bmp_1_bit_palette",
                   fixtures::bmp_1bit,
                   9,
                   2,
                   pixel_type::rgb8,
                   {},
                   [](std::uint32_t x, std::uint32_t y, int c) -> std::uint8_t {
                     const std::uint8_t one[] = {200, 100, 50}, zero[] = {10, 20, 30};
                     return (x + y) % 2 == 0 ? one[c] : zero[c];
                   }},
        pixel_case{
            "bmp_rle8", fixtures::bmp_rle8, 4, 2, pixel_type::rgb8, {0,   0, 255, 255, 0, 0,
                                                                     0,   0, 255, 255, 0, 0,  //
                                                                     255, 0, 0,   255, 0, 0,
                                                                     255, 0, 0,   255, 0, 0}},
        pixel_case{
            "bmp_rle4", fixtures::bmp_rle4, 4, 2, pixel_type::rgb8, {48, 0, 207, 64, 0, 191,
                                                                     80, 0, 175, 96, 0, 159,  //
                                                                     16, 0, 239, 32, 0, 223,
                                                                     16, 0, 239, 32, 0, 223}},
        pixel_case{"ico_bitmap_with_and_mask",
                   fixtures::ico_bmp,
                   2,
                   2,
                   pixel_type::rgba8,
                   {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 255, 255, 255, 255}},
        pixel_case{"ico_largest_entry_is_png",
                   fixtures::ico_png,
                   3,
                   2,
                   pixel_type::rgba8,
                   {},
                   pattern_rgb(3, 2)},
        pixel_case{"pbm_text",
                   [] { return fixtures::pnm('1'); },
                   2,
                   2,
                   pixel_type::grey8,
                   {0, 255, 255, 0}},
        pixel_case{"pgm_text_scaled",
                   [] { return fixtures::pnm('2'); },
                   2,
                   2,
                   pixel_type::grey8,
                   {0, 85, 170, 255}},
        pixel_case{"ppm_text",
                   [] { return fixtures::pnm('3'); },
                   2,
                   2,
                   pixel_type::rgb8,
                   {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
        pixel_case{"pbm_binary",
                   [] { return fixtures::pnm('4'); },
                   2,
                   2,
                   pixel_type::grey8,
                   {0, 255, 255, 0}},
        pixel_case{"pgm_binary_16_bit", [] { return fixtures::pnm('5'); }, 2, 2, pixel_type::grey16,
                   u16_bytes({0, 65535, 0x1234, 0x0100})},
        pixel_case{"ppm_binary",
                   [] { return fixtures::pnm('6'); },
                   2,
                   2,
                   pixel_type::rgb8,
                   {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
        pixel_case{"pam_rgb_alpha",
                   [] { return fixtures::pnm('7'); },
                   2,
                   2,
                   pixel_type::rgba8,
                   {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255}},
        pixel_case{"farbfeld_16_bit", fixtures::farbfeld, 2, 1, pixel_type::rgba16,
                   u16_bytes({65535, 0, 0, 65535, 0, 0, 0, 0})},
        pixel_case{"dds_dxt1",
                   [] { return fixtures::dds(fixtures::dxt::dxt1); },
                   4,
                   4,
                   pixel_type::rgba8,
                   {},
                   [](std::uint32_t x, std::uint32_t y, int c) -> std::uint8_t {
                     const std::uint8_t row0[4][4] = {
                         {255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}};
                     return y == 0 ? row0[x][c] : row0[0][c];
                   }},
        pixel_case{"dds_dxt3_explicit_alpha",
                   [] { return fixtures::dds(fixtures::dxt::dxt3); },
                   4,
                   4,
                   pixel_type::rgba8,
                   {},
                   [](std::uint32_t x, std::uint32_t y, int c) -> std::uint8_t {
                     const std::uint8_t row0[4][4] = {
                         {255, 0, 0, 0}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}};
                     return y == 0 ? row0[x][c] : row0[0][c] | (c == 3 ? 255 : 0);
                   }},
        pixel_case{"dds_dxt5_interpolated_alpha",
                   [] { return fixtures::dds(fixtures::dxt::dxt5); },
                   4,
                   4,
                   pixel_type::rgba8,
                   {},
                   [](std::uint32_t x, std::uint32_t y, int c) -> std::uint8_t {
                     const std::uint8_t row0[4][4] = {
                         {255, 0, 0, 255}, {0, 0, 255, 0}, {170, 0, 85, 219}, {85, 0, 170, 255}};
                     return y == 0 ? row0[x][c] : row0[0][c];
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<float> floats_of(const decoded_image& image) {
  std::vector<float> out(image.pixels.size() / 4);
  std::memcpy(out.data(), image.pixels.data(), image.pixels.size());
  return out;
}

TEST(float_decoders, radiance_hdr_decodes_both_scanline_forms_to_float_rgb) {
  const decoded_image image = decode_image(fixtures::hdr());
  ASSERT_EQ(image.type, pixel_type::rgb32f);
  ASSERT_EQ(image.width, 8u);
  ASSERT_EQ(image.height, 2u);
  const auto f = floats_of(image);
  for (int x = 0; x < 8; ++x) {
    EXPECT_FLOAT_EQ(f[x * 3 + 0], 128.5f / 128);
    EXPECT_FLOAT_EQ(f[x * 3 + 1], 64.5f / 128);
    EXPECT_FLOAT_EQ(f[x * 3 + 2], (x + 0.5f) / 128);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(f[24 + x * 3 + c], 128.5f / 256);
  }
}

TEST(float_decoders, openexr_decodes_half_rgba_to_float_rgba) {
  const decoded_image image = decode_image(fixtures::openexr(6, 20));
  ASSERT_EQ(image.type, pixel_type::rgba32f);
  ASSERT_EQ(image.width, 6u);
  ASSERT_EQ(image.height, 20u);
  const auto f = floats_of(image);
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) {
      const float* p = &f[(y * 6 + x) * 4];
      EXPECT_NEAR(p[0], fixtures::pattern(x, y, 6, 20, 0) / 255.0f, 1e-3);
      EXPECT_NEAR(p[1], fixtures::pattern(x, y, 6, 20, 1) / 255.0f, 1e-3);
      EXPECT_FLOAT_EQ(p[2], 0.5f);
      EXPECT_FLOAT_EQ(p[3], 1.0f);
    }
}

TEST(library_decoders, jpeg_decodes_close_to_the_written_pattern) {
  const decoded_image colour = decode_image(fixtures::jpeg(32, 16));
  ASSERT_EQ(colour.type, pixel_type::rgb8);
  ASSERT_EQ(colour.width, 32u);
  double error = 0;
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 32; ++x)
      for (int c = 0; c < 3; ++c)
        error += std::abs(colour.pixels[(y * 32 + x) * 3 + c] - fixtures::pattern(x, y, 32, 16, c));
  EXPECT_LT(error / (32 * 16 * 3), 4.0);
  EXPECT_EQ(decode_image(fixtures::jpeg(8, 8, true)).type, pixel_type::grey8);
}

}  // namespace
}  // namespace lumivox::image
