/*
 * Checks the conversion of decoded pixels to 8-bit RGB or RGBA, and what it charges to its memory
 * budget. Each table row gives a pixel type and channel values, which are packed into a 1 × 1
 * image, converted and compared byte for byte. A separate test converts a larger grey image under
 * two budgets one byte apart, which pins the reserved amount exactly.
 */
#include "image/eight_bit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace lumivox::image {
namespace {

// One pixel of `type` from its channel values, written in native byte order.
decoded_image one_pixel(pixel_type type, const std::vector<double>& channels) {
  // The buffer is sized from the type and not from the list, so a list with more values than the
  // type has channels would write past the end.
  decoded_image image;
  image.width = 1;
  image.height = 1;
  image.type = type;
  image.pixels.resize(bytes_per_pixel(type));
  for (std::size_t c = 0; c < channels.size(); ++c) {
    std::uint8_t* at = image.pixels.data() + c * bytes_per_channel(type);
    if (bytes_per_channel(type) == 1) {
      *at = static_cast<std::uint8_t>(channels[c]);
    } else if (bytes_per_channel(type) == 2) {
      const auto value = static_cast<std::uint16_t>(channels[c]);
      // Copying the bytes stores the value in a byte buffer without writing through a cast
      // pointer.
      std::memcpy(at, &value, 2);
    } else {
      const auto value = static_cast<float>(channels[c]);
      std::memcpy(at, &value, 4);
    }
  }
  return image;
}

struct conversion_case {
  const char* name;
  pixel_type type;
  std::vector<double> channels;
  pixel_type converted;
  std::vector<std::uint8_t> expected;
};

class eight_bit_table : public testing::TestWithParam<conversion_case> {};

TEST_P(eight_bit_table, converts_to_the_encoders_layout) {
  const auto& c = GetParam();
  allowance budget;
  const decoded_image result = to_eight_bit(one_pixel(c.type, c.channels), budget);
  EXPECT_EQ(result.type, c.converted);
  EXPECT_EQ(result.width, 1u);
  EXPECT_EQ(result.height, 1u);
  EXPECT_EQ(result.pixels, c.expected);
}

// NaN compares false with everything, so it can slip through a plain clamp; the rgb32f_clamped row
// expects it to become 0.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Integer samples round to nearest: 32768 × 255 / 65535 is 127.502 and gives 128, while 128 / 257
// is 0.498 and gives 0. For floats, 0.5 encodes to about 0.735 and gives 188, and 0.002 lies on
// the straight part of the sRGB curve, so 0.002 × 12.92 × 255 gives 7. Alpha 0.5 skips the curve:
// 127.5 rounds up to 128.
INSTANTIATE_TEST_SUITE_P(
    eight_bit, eight_bit_table,
    testing::Values(
        conversion_case{"rgb8_unchanged", pixel_type::rgb8, {1, 2, 3}, pixel_type::rgb8, {1, 2, 3}},
        conversion_case{
            "rgba8_unchanged", pixel_type::rgba8, {1, 2, 3, 4}, pixel_type::rgba8, {1, 2, 3, 4}},
        conversion_case{"grey8", pixel_type::grey8, {77}, pixel_type::rgb8, {77, 77, 77}},
        conversion_case{
            "grey_alpha8", pixel_type::grey_alpha8, {77, 9}, pixel_type::rgba8, {77, 77, 77, 9}},
        conversion_case{
            "grey16_rounds", pixel_type::grey16, {32768}, pixel_type::rgb8, {128, 128, 128}},
        conversion_case{"grey_alpha16",
                        pixel_type::grey_alpha16,
                        {65535, 257},
                        pixel_type::rgba8,
                        {255, 255, 255, 1}},
        conversion_case{"rgb16", pixel_type::rgb16, {0, 65535, 128}, pixel_type::rgb8, {0, 255, 0}},
        conversion_case{
            "rgba16", pixel_type::rgba16, {65535, 0, 0, 0}, pixel_type::rgba8, {255, 0, 0, 0}},
        // Linear light: clamped to 0..1, then sRGB-encoded; alpha stays linear.
        conversion_case{"rgb32f_tone_mapped",
                        pixel_type::rgb32f,
                        {0.5, 0.002, 0.214},
                        pixel_type::rgb8,
                        {188, 7, 127}},
        conversion_case{
            "rgb32f_clamped", pixel_type::rgb32f, {4.0, -1.0, nan}, pixel_type::rgb8, {255, 0, 0}},
        conversion_case{"rgba32f_alpha_linear",
                        pixel_type::rgba32f,
                        {1.0, 0.0, 1.0, 0.5},
                        pixel_type::rgba8,
                        {255, 0, 255, 128}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(eight_bit, the_result_is_reserved_from_the_allowance) {
  decoded_image grey;
  grey.width = 1000;
  grey.height = 1000;
  grey.type = pixel_type::grey8;
  grey.pixels.assign(1000 * 1000, 50);
  // One million grey pixels become three bytes each, so this budget is a single byte short.
  allowance budget(3 * 1000 * 1000 - 1);
  EXPECT_THROW(to_eight_bit(grey, budget), decode_error);
  allowance enough(3 * 1000 * 1000);
  EXPECT_EQ(to_eight_bit(grey, enough).pixels.size(), 3u * 1000 * 1000);
  // Nothing left over shows that the charge is the output size alone, with no extra for the input.
  EXPECT_EQ(enough.remaining(), 0u);
}

}  // namespace
}  // namespace lumivox::image
