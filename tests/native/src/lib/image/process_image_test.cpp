/*
 * Runs whole image files through process_image and checks either the resulting WebP or the exact
 * failure text. Generated fixtures supply the input, and libwebp itself reads the answers back, so
 * the encoder is not judged by the code under test. One table covers fitting, formats and
 * refusals. A second test group compares the scaled JPEG path with a full decode followed by
 * resample, and the last tests cover damaged files, recovery after an encoder error and closeness
 * of colour.
 */
#include "image/process_image.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "fixtures.hpp"
#include "image/decode.hpp"
#include "image/resample.hpp"

namespace lumivox::image {
namespace {

using fixtures::bytes;

struct webp_facts {
  int width = 0;
  int height = 0;
  bool alpha = false;
  bool lossy = false;
};

// What a WebP answer holds, read back with libwebp's own parser.
std::optional<webp_facts> read_webp(const std::vector<std::uint8_t>& file) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WEBP", 4) != 0)
    return std::nullopt;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  // In libwebp's features a format of 1 means lossy and 2 means lossless; 0 stands for undefined
  // or mixed and counts as not lossy here.
  return webp_facts{features.width, features.height, features.has_alpha != 0, features.format == 1};
}

struct pipeline_case {
  const char* name;
  // Called inside the test, so large pictures are not all built and held while the table is set
  // up.
  std::function<bytes()> make;
  std::uint32_t max_dimension;
  // Success: the WebP's size and whether it keeps transparency. Failure: the exact text.
  int width = 0;
  int height = 0;
  bool alpha = false;
  // Null marks a success row. When it is set, the sizes and the alpha flag above are not looked
  // at.
  const char* error = nullptr;
};

// Makes a failure row, with zeros in the fields that such a row does not use. The limit can be
// overridden for a case that must reach the encoder without being shrunk first.
pipeline_case fails(const char* name, std::function<bytes()> make, const char* error,
                    std::uint32_t max = 512) {
  return {name, std::move(make), max, 0, 0, false, error};
}

constexpr const char* undetermined = "Image load error: The image format could not be determined";

class pipeline_table : public testing::TestWithParam<pipeline_case> {};

TEST_P(pipeline_table, answers_fitted_webp_or_the_exact_failure_text) {
  const auto& c = GetParam();
  const process_result result = process_image(c.make(), c.max_dimension);
  if (c.error) {
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, c.error);
    // A failure must not hand out partial output along with its text.
    EXPECT_TRUE(result.webp.empty());
    return;
  }
  ASSERT_TRUE(result.ok()) << result.error;
  const auto facts = read_webp(result.webp);
  // Ends the test before the empty optional would be dereferenced below.
  ASSERT_TRUE(facts) << "the answer is not a WebP file";
  EXPECT_EQ(facts->width, c.width);
  EXPECT_EQ(facts->height, c.height);
  EXPECT_EQ(facts->alpha, c.alpha);
  // Lossy is expected for each format, also when the source was lossless or the picture has
  // transparency.
  EXPECT_TRUE(facts->lossy);
}

using fixtures::png_kind;

// The longer side is brought down to the limit and the other is scaled by the same ratio, then
// rounded: 1000 * 512 / 3000 = 170.67 gives 171, 5 * 1000 / 2000 = 2.5 gives 3, and 40 * 512 / 600
// = 34.13 gives 34. A side that would round to 0 stays at 1, as with 1 * 512 / 5000 = 0.10, and a
// limit of 0 gives 1x1. Rows that leave alpha out expect an answer without transparency.
INSTANTIATE_TEST_SUITE_P(
    process_image_cases, pipeline_table,
    testing::Values(
        // Fitting, by the written examples.
        pipeline_case{"rgba_png_2000x1000_at_1024_keeps_transparency",
                      [] { return fixtures::png(2000, 1000, png_kind::rgba); }, 1024, 1024, 512,
                      true},
        pipeline_case{"rgba_png_2000x1000_at_512",
                      [] { return fixtures::png(2000, 1000, png_kind::rgba); }, 512, 512, 256,
                      true},
        pipeline_case{"png_1000x3000_at_512_rounds_up", [] { return fixtures::png(1000, 3000); },
                      512, 171, 512},
        pipeline_case{"png_5x2000_at_1000_rounds_half_away", [] { return fixtures::png(5, 2000); },
                      1000, 3, 1000},
        pipeline_case{"png_1x5000_at_512_keeps_one_pixel", [] { return fixtures::png(1, 5000); },
                      512, 1, 512},
        pipeline_case{"max_zero_gives_one_pixel", [] { return fixtures::png(40, 30); }, 0, 1, 1},
        pipeline_case{"small_jpeg_is_not_enlarged", [] { return fixtures::jpeg(300, 200); }, 512,
                      300, 200},
        pipeline_case{"side_exactly_at_limit_is_kept", [] { return fixtures::png(512, 300); }, 512,
                      512, 300},
        // Every decodable format that yields 8-bit RGB or RGBA.
        pipeline_case{"palette_png", [] { return fixtures::png(8, 8, png_kind::palette); }, 512, 8,
                      8, true},
        pipeline_case{"jpeg", [] { return fixtures::jpeg(64, 48); }, 32, 32, 24},
        // A camera photo chosen as an avatar: colour JPEGs decode to 8-bit RGB and are encoded.
        pipeline_case{"camera_sized_colour_jpeg_at_1024", [] { return fixtures::jpeg(2000, 1500); },
                      1024, 1024, 768},
        pipeline_case{"gif", [] { return fixtures::gif(20, 10); }, 512, 20, 10},
        pipeline_case{"webp_rgb", [] { return fixtures::webp(20, 10, false); }, 10, 10, 5},
        pipeline_case{"webp_rgba", [] { return fixtures::webp(20, 10, true); }, 512, 20, 10, true},
        pipeline_case{"tiff_rgb", [] { return fixtures::tiff(20, 10, false); }, 512, 20, 10},
        pipeline_case{"tiff_rgba", [] { return fixtures::tiff(20, 10, true); }, 512, 20, 10, true},
        pipeline_case{"qoi_rgba", [] { return fixtures::qoi(20, 10, 4); }, 512, 20, 10, true},
        pipeline_case{"bmp", [] { return fixtures::bmp_24(20, 10); }, 512, 20, 10},
        pipeline_case{"bmp_rle8", fixtures::bmp_rle8, 512, 4, 2},
        pipeline_case{"bmp_bit_fields_alpha", fixtures::bmp_32_bitfields_alpha, 512, 2, 1, true},
        pipeline_case{"ico", fixtures::ico_bmp, 512, 2, 2, true},
        pipeline_case{"ppm", [] { return fixtures::pnm('6'); }, 512, 2, 2},
        pipeline_case{"pam_rgba", [] { return fixtures::pnm('7'); }, 512, 2, 2, true},
        pipeline_case{"dds_dxt5", [] { return fixtures::dds(fixtures::dxt::dxt5); }, 512, 4, 4,
                      true},
        // Grey, grey with alpha, 16-bit and float pictures: fitted, then converted to 8-bit.
        pipeline_case{"grey_png_fitted", [] { return fixtures::png(600, 40, png_kind::grey); }, 512,
                      512, 34},
        pipeline_case{"grey_jpeg", [] { return fixtures::jpeg(30, 20, true); }, 512, 30, 20},
        pipeline_case{"png_16_bit", [] { return fixtures::png(30, 20, png_kind::rgb16); }, 512, 30,
                      20},
        pipeline_case{"grey_16_bit_png_fitted",
                      [] { return fixtures::png(900, 20, png_kind::grey16); }, 512, 512, 11},
        pipeline_case{"pbm", [] { return fixtures::pnm('1'); }, 512, 2, 2},
        pipeline_case{"pgm_16_bit", [] { return fixtures::pnm('5'); }, 512, 2, 2},
        pipeline_case{"farbfeld_keeps_transparency", fixtures::farbfeld, 512, 2, 1, true},
        pipeline_case{"radiance_hdr", fixtures::hdr, 512, 8, 2},
        // Its alpha channel is opaque everywhere, so the encoder leaves it out.
        pipeline_case{"openexr", [] { return fixtures::openexr(16, 16); }, 512, 16, 16},
        // Refused before decoding.
        fails("text", fixtures::text, undetermined),
        fails(
            "empty", [] { return bytes{}; }, undetermined),
        fails("svg", fixtures::svg, undetermined), fails("tga", fixtures::tga, undetermined),
        fails("avif", fixtures::avif, "Image load error: The image format Avif is not supported"),
        fails(
            "png_header_20000x20000_rgba", [] { return fixtures::png_header_only(20000, 20000); },
            "Image load error: Memory limit exceeded"),
        fails(
            "bmp_header_over_allowance",
            [] {
              // Width and height sit at offsets 18 and 22, least significant byte first. The file
              // still holds a single pixel, so the refusal has to come from the size the header
              // claims: 65536 * 4096 pixels at 3 bytes each are 805306368 bytes.
              auto file = fixtures::bmp_24(1, 1);
              file[18] = 0x00, file[19] = 0x00, file[20] = 0x01, file[21] = 0x00;  // 65536
              file[22] = 0x00, file[23] = 0x10, file[24] = 0x00, file[25] = 0x00;  // 4096
              return file;
            },
            "Image load error: Memory limit exceeded"),
        // libwebp's own limit, reached because nothing needed fitting.
        fails(
            "side_over_webp_limit", [] { return fixtures::png(20000, 100); },
            "WebP encoder error: VP8_ENC_ERROR_BAD_DIMENSION", 20000)),
    [](const auto& info) { return std::string(info.param.name); });

// Sides of a JPEG of at least twice the fitted size, and the limit it is fitted within. Sides that
// 2, 4 or 8 divide are decoded smaller; the others in full.
struct scaled_jpeg_case {
  // For example, 1601x999 within 300 becomes 300x187, since 999 * 300 / 1601 = 187.19, and
  // 3000x2000 within 100 becomes 100x67.
  std::uint32_t width, height, max_dimension;
};

class scaled_jpeg : public testing::TestWithParam<scaled_jpeg_case> {};

// A large JPEG comes back from the decoder already fitted, through libjpeg's DCT scaling where it
// applies: at the size the fit rule gives, and the picture that decoding every pixel and fitting
// it gives.
TEST_P(scaled_jpeg, comes_back_at_the_fitted_size_with_the_fully_decoded_picture) {
  const auto& c = GetParam();
  const bytes file = fixtures::jpeg(c.width, c.height);
  // The expected size is taken from the fit rule itself, and both pictures below are held to it.
  const auto size = fit_size(c.width, c.height, c.max_dimension);
  ASSERT_TRUE(size);
  allowance budget;
  // Passing the limit is what allows the decoder to return a smaller picture. The call without a
  // limit, two lines down, decodes in full and leaves the shrinking to resample.
  const decoded_image scaled = decode_image(file, budget, c.max_dimension);
  EXPECT_EQ(image_size(scaled.width, scaled.height), *size);
  const decoded_image full = resample(decode_image(file), *size);
  // The loop below indexes both buffers with one counter, so unequal sizes must stop the test
  // here.
  ASSERT_EQ(scaled.pixels.size(), full.pixels.size());
  // Sums the absolute difference over each byte. The largest case, 400x300 in three channels, can
  // reach 360000 * 255 = 91800000 at most, which fits even a 32-bit long.
  long difference = 0;
  for (std::size_t i = 0; i < full.pixels.size(); ++i)
    difference += std::abs(int{scaled.pixels[i]} - int{full.pixels[i]});
  // An average of under 2 levels out of 255 is accepted, because shrinking in the DCT and
  // filtering full-size pixels are different arithmetic and do not match byte for byte.
  EXPECT_LT(static_cast<double>(difference) / static_cast<double>(full.pixels.size()), 2.0);
}

INSTANTIATE_TEST_SUITE_P(process_image, scaled_jpeg,
                         testing::Values(scaled_jpeg_case{1600, 1200, 400},
                                         scaled_jpeg_case{1601, 999, 300},
                                         scaled_jpeg_case{3000, 2000, 100},
                                         scaled_jpeg_case{4097, 9, 1024}));

// Each file keeps its leading signature, so it gets past format detection and fails in its own
// decoder. The wording differs between decoders; required are the common prefix and some text
// after it.
TEST(process_image_failures, damaged_files_answer_the_decoders_description) {
  auto png = fixtures::png(40, 40);
  png.resize(png.size() / 2);
  auto bmp = fixtures::bmp_24(40, 40);
  bmp.resize(bmp.size() - 10);
  auto jpeg = fixtures::jpeg(40, 40);
  jpeg.resize(4);
  for (const auto& file : {png, bmp, jpeg, fixtures::bytes{'q', 'o', 'i', 'f', 0, 0}}) {
    const process_result result = process_image(file, 512);
    EXPECT_TRUE(result.error.starts_with("Image load error: ")) << result.error;
    EXPECT_GT(result.error.size(), std::string("Image load error: ").size());
  }
}

TEST(process_image_failures, a_jpeg_that_ends_early_fails_instead_of_turning_grey) {
  auto jpeg = fixtures::jpeg(200, 200);
  // Multiplying before dividing keeps integer rounding small. The cut falls well behind the
  // headers, so decoding can begin and then runs out of data. libjpeg by default treats that as a
  // warning and fills in the remaining rows, so the error must be raised on purpose.
  jpeg.resize(jpeg.size() * 2 / 3);
  EXPECT_EQ(process_image(jpeg, 512).error, "Image load error: Premature end of JPEG file");
  // The whole file still decodes.
  EXPECT_TRUE(process_image(fixtures::jpeg(200, 200), 512).ok());
}

TEST(process_image_failures, process_goes_on_after_an_encoder_refusal) {
  // WebP allows at most 16383 pixels on a side. With a limit of 20000 nothing is shrunk, so the
  // encoder receives the full 20000 and refuses.
  const process_result refused = process_image(fixtures::png(20000, 100), 20000);
  EXPECT_EQ(refused.error, "WebP encoder error: VP8_ENC_ERROR_BAD_DIMENSION");
  // The same picture under a limit of 1000 must succeed, with 100 * 1000 / 20000 = 5 rows, which
  // shows that no state of the refused encode lingers.
  const process_result next = process_image(fixtures::png(20000, 100), 1000);
  ASSERT_TRUE(next.ok()) << next.error;
  const auto facts = read_webp(next.webp);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->width, 1000);
  EXPECT_EQ(facts->height, 5);
}

TEST(process_image_output, answer_is_a_riff_webp_that_decodes_to_the_picture) {
  const process_result result = process_image(fixtures::png(64, 64), 512);
  ASSERT_TRUE(result.ok());
  // Guards the iterator arithmetic below, which reads up to byte 12.
  ASSERT_GE(result.webp.size(), 12u);
  EXPECT_EQ(std::string(result.webp.begin(), result.webp.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(result.webp.begin() + 8, result.webp.begin() + 12), "WEBP");
  int width = 0, height = 0;
  // libwebp allocates this buffer and the caller owns it, hence the WebPFree once the comparison
  // is done.
  std::uint8_t* rgb = WebPDecodeRGB(result.webp.data(), result.webp.size(), &width, &height);
  ASSERT_NE(rgb, nullptr);
  double error = 0;
  // The buffer is packed RGB without row padding. A 64x64 picture is within the limit of 512, so
  // it keeps its size and 64 can serve as the row length.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c)
        error += std::abs(rgb[(y * 64 + x) * 3 + c] - fixtures::pattern(x, y, 64, 64, c));
  WebPFree(rgb);
  // The mean is taken over 64 * 64 * 3 = 12288 samples, so single samples may be further off than
  // 3 as lossy coding requires.
  EXPECT_LT(error / (64 * 64 * 3), 3.0);  // quality 90 stays close
}

}  // namespace
}  // namespace lumivox::image
