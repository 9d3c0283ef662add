/*
 * Calls resample on small synthetic pictures whose correct result can be worked out by hand. Flat
 * colours check the sizes, the pixel layouts and that filter weights add up to one, while
 * patterned pictures check transparency, clamping and averaging. The last test compares a tall
 * picture with a slice of itself, so splitting the work into bands must not change a row.
 */
#include "image/resample.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace lumivox::image {
namespace {

// Does not check the buffer: callers must supply w * h pixels in the layout of type, such as 1200
// pixels for 40x30.
decoded_image make(std::uint32_t w, std::uint32_t h, pixel_type type,
                   std::vector<std::uint8_t> pixels) {
  decoded_image image;
  image.width = w;
  image.height = h;
  image.type = type;
  image.pixels = std::move(pixels);
  return image;
}

struct resample_case {
  const char* name;
  decoded_image source;
  image_size size;
};

class uniform_colour : public testing::TestWithParam<resample_case> {};

// However many source pixels are blended, a flat picture must come out the same. Each output pixel
// is therefore compared byte for byte with the first source pixel, floats included, which leaves
// no room for rounding drift.
TEST_P(uniform_colour, survives_resampling_unchanged_in_any_pixel_type) {
  const auto& c = GetParam();
  const decoded_image out = resample(c.source, c.size);
  EXPECT_EQ(out.width, c.size.width);
  EXPECT_EQ(out.height, c.size.height);
  EXPECT_EQ(out.type, c.source.type);
  const std::size_t pixel = bytes_per_pixel(out.type);
  ASSERT_EQ(out.pixels.size(), std::size_t{out.width} * out.height * pixel);
  for (std::size_t i = 0; i < out.pixels.size(); i += pixel)
    ASSERT_EQ(std::memcmp(&out.pixels[i], c.source.pixels.data(), pixel), 0)
        << "pixel " << i / pixel;
}

std::vector<std::uint8_t> repeat(std::vector<std::uint8_t> pixel, std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

// Stores the floats in the machine's own byte order, four bytes each, as raw pixel bytes.
std::vector<std::uint8_t> float_pixel(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out(values.size() * 4);
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// The values are picked to expose mistakes: an alpha of 77 shows whether colour survives weighting
// by alpha, the two unequal bytes of grey16 show a swap or bytewise filtering, and 2.0 shows a
// float being cut off at 1. The rgba8 row keeps its height of 30, so only its width changes.
INSTANTIATE_TEST_SUITE_P(
    pixel_types, uniform_colour,
    testing::Values(
        resample_case{"rgb8", make(40, 30, pixel_type::rgb8, repeat({10, 200, 90}, 1200)), {7, 5}},
        resample_case{
            "rgba8", make(40, 30, pixel_type::rgba8, repeat({10, 200, 90, 77}, 1200)), {13, 30}},
        resample_case{"grey8", make(9, 900, pixel_type::grey8, repeat({42}, 8100)), {1, 100}},
        resample_case{
            "grey16", make(30, 30, pixel_type::grey16, repeat({0x34, 0x12}, 900)), {3, 3}},
        resample_case{"rgb32f",
                      make(8, 8, pixel_type::rgb32f, repeat(float_pixel({0.25f, 2.0f, 0.5f}), 64)),
                      {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(resample, colour_of_transparent_pixels_does_not_bleed) {
  // Left half: transparent red; right half: opaque blue.
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::vector<std::uint8_t> p = x < 8 ? std::vector<std::uint8_t>{255, 0, 0, 0}
                                                : std::vector<std::uint8_t>{0, 0, 255, 255};
      pixels.insert(pixels.end(), p.begin(), p.end());
    }
  // Each output column spans 16 / 5 = 3.2 source columns. The middle one covers 6.4 to 9.6 and so
  // mixes both halves across the edge at 8.
  const decoded_image out = resample(make(16, 8, pixel_type::rgba8, pixels), {5, 3});
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    // A fully transparent pixel shows no colour, so whatever its colour bytes hold is accepted.
    if (out.pixels[i + 3] == 0) continue;
    EXPECT_EQ(out.pixels[i], 0) << "red leaked into pixel " << i / 4;
    EXPECT_EQ(out.pixels[i + 2], 255);
  }
}

TEST(resample, overshoot_at_sharp_edges_is_clamped_not_wrapped) {
  std::vector<std::uint8_t> row = {0,   0,   0,   0,   255, 255, 255, 255, 0,   0,   0,   0,
                                   255, 255, 255, 255, 0,   0,   0,   0,   255, 255, 255, 255};
  // Each output pixel spans 2.4 source pixels while the runs are 4 long, so some outputs lie
  // wholly inside one run and others straddle an edge.
  const decoded_image out = resample(make(24, 1, pixel_type::grey8, row), {10, 1});
  // Both extremes must still be present, otherwise a result blurred to middling grey would go
  // unnoticed.
  bool saw_dark = false, saw_bright = false;
  for (std::uint8_t v : out.pixels) {
    saw_dark |= v < 64;
    saw_bright |= v > 192;
  }
  EXPECT_TRUE(saw_dark);
  EXPECT_TRUE(saw_bright);
  // The first output sits entirely on black: an undershoot wrapped to 255 would show here.
  EXPECT_LT(out.pixels[0], 32);
}

TEST(resample, shrinking_averages_a_fine_checkerboard_to_grey) {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) pixels.push_back((x + y) % 2 ? 255 : 0);
  const decoded_image out = resample(make(64, 64, pixel_type::grey8, pixels), {8, 8});
  // Each output pixel stands for an 8x8 block of 32 black and 32 white pixels, whose mean is
  // 127.5. Picking single source pixels instead of averaging would give 0 or 255.
  for (std::uint8_t v : out.pixels) EXPECT_NEAR(v, 128, 3);
}

TEST(resample, bands_on_several_threads_match_one_band) {
  // Tall enough to be split into bands; each output row must equal the same row resampled alone.
  std::vector<std::uint8_t> pixels;
  // Neighbouring rows differ by 13 modulo 251, so a band that is off by one row cannot match by
  // accident.
  for (int y = 0; y < 2048; ++y)
    for (int x = 0; x < 600; ++x)
      pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 251));
  const decoded_image source = make(600, 2048, pixel_type::grey8, pixels);
  const decoded_image whole = resample(source, {300, 1024});
  // Row 700 of the output comes from source rows around 1400; resample just that slice.
  const std::vector<std::uint8_t> slice(pixels.begin() + 1392 * 600, pixels.begin() + 1410 * 600);
  // Going from 18 rows to 9 keeps the scale of 2 used for the whole picture, and the slice starts
  // on an even row, so the filter weights line up in both.
  const decoded_image part = resample(make(600, 18, pixel_type::grey8, slice), {300, 9});
  // Output row 700 is centred on source row 1401; in the slice that is row 9 of 18 → output 4.
  EXPECT_TRUE(std::equal(whole.pixels.begin() + 700 * 300, whole.pixels.begin() + 701 * 300,
                         part.pixels.begin() + 4 * 300));
}

}  // namespace
}  // namespace lumivox::image
