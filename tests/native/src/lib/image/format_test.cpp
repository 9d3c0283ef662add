/*
 * Feeds short byte strings to detect_format and compares the format it names with the expected
 * one. The rows of one table become separate parameterised tests, so a failure names the signature
 * that broke. Alongside real signatures there are near misses, truncated input and files without a
 * known signature, which have to come back as unknown.
 */
#include "image/format.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixtures.hpp"

namespace lumivox::image {
namespace {

struct signature_case {
  // Becomes the last part of the test's name, so it has to be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  fixtures::bytes data;
  image_format expected;
};

// Fills short signatures up to 16 bytes, so "BM" is tried with 14 filler bytes behind it and does
// not fail merely for being short. A literal converts to std::string only up to its first zero
// byte, which is why signatures containing zeros are passed with an explicit length.
fixtures::bytes raw(std::string text) {
  text.resize(std::max<std::size_t>(text.size(), 16), '\x7F');  // padding that matches nothing
  return fixtures::bytes(text.begin(), text.end());
}

class signature_table : public testing::TestWithParam<signature_case> {};

TEST_P(signature_table, recognises_format_by_leading_bytes) {
  EXPECT_EQ(detect_format(GetParam().data), GetParam().expected);
}

// The AVIF literal is split in two because a hex escape swallows all the hex digits after it: \x1C
// directly before "ftyp" would take the f as well. The short PNG prefix and the empty file bypass
// raw, since padding would hide how short they are.
INSTANTIATE_TEST_SUITE_P(
    image_signatures, signature_table,
    testing::Values(
        signature_case{"png", raw("\x89PNG\r\n\x1A\n"), image_format::png},
        signature_case{"jpeg", raw("\xFF\xD8\xFF"), image_format::jpeg},
        signature_case{"gif89a", raw("GIF89a"), image_format::gif},
        signature_case{"gif87a", raw("GIF87a"), image_format::gif},
        signature_case{"webp", raw("RIFF\x01\x02\x03\x04WEBP"), image_format::webp},
        signature_case{"tiff_big_endian", raw(std::string("MM\0*", 4)), image_format::tiff},
        signature_case{"tiff_little_endian", raw(std::string("II*\0", 4)), image_format::tiff},
        signature_case{"dds", raw("DDS "), image_format::dds},
        signature_case{"bmp", raw("BM"), image_format::bmp},
        signature_case{"ico", raw(std::string("\0\0\1\0", 4)), image_format::ico},
        signature_case{"radiance", raw("#?RADIANCE"), image_format::hdr},
        signature_case{"avif",
                       raw(std::string("\0\0\0\x1C"
                                       "ftypavif",
                                       12)),
                       image_format::avif},
        signature_case{"openexr", raw("\x76\x2F\x31\x01"), image_format::openexr},
        signature_case{"qoi", raw("qoif"), image_format::qoi},
        signature_case{"pbm_text", raw("P1"), image_format::pnm},
        signature_case{"pgm_text", raw("P2"), image_format::pnm},
        signature_case{"ppm_text", raw("P3"), image_format::pnm},
        signature_case{"pbm", raw("P4"), image_format::pnm},
        signature_case{"pgm", raw("P5"), image_format::pnm},
        signature_case{"ppm", raw("P6"), image_format::pnm},
        signature_case{"pam", raw("P7"), image_format::pnm},
        signature_case{"farbfeld", raw("farbfeld"), image_format::farbfeld},
        // The first matching row wins: these bytes also fit the AVIF row.
        signature_case{"ico_before_avif",
                       raw(std::string("\0\0\1\0"
                                       "ftypavif",
                                       12)),
                       image_format::ico},
        signature_case{"webp_needs_its_marker", raw("RIFF\x01\x02\x03\x04WAVE"),
                       image_format::unknown},
        signature_case{"pnm_p8_is_not_a_row", raw("P8"), image_format::unknown},
        signature_case{"gif_other_version", raw("GIF88a"), image_format::unknown},
        signature_case{"short_prefix_png", fixtures::bytes{0x89, 'P', 'N'}, image_format::unknown},
        signature_case{"empty", fixtures::bytes{}, image_format::unknown},
        signature_case{"text", fixtures::text(), image_format::unknown},
        signature_case{"svg", fixtures::svg(), image_format::unknown},
        signature_case{"tga", fixtures::tga(), image_format::unknown}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumivox::image
