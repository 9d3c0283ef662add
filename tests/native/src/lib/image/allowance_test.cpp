#include "image/allowance.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>

#include "fixtures.hpp"
#include "image/decode.hpp"
#include "image/process_image.hpp"
#include "image/resample.hpp"

// Records the largest single `new` while `watching`, so a test can prove a buffer was never
// allocated, and the most bytes that `new` held at once, so a test can bound a whole run.
namespace {
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> most_held{0};

void raise_to(auto& peak, auto value) {
  auto seen = peak.load();
  while (value > seen && !peak.compare_exchange_weak(seen, value)) {
  }
}
}  // namespace

void* operator new(std::size_t size) {
  if (watching.load(std::memory_order_relaxed)) raise_to(largest, size);
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const auto now = held += static_cast<std::int64_t>(malloc_usable_size(p));
  raise_to(most_held, now);
  return p;
}
// Not inlined into its callers: seen there, the free of what `new` returned looks mismatched.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p) held -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace lumivox::image {
namespace {

TEST(decode_allowance, oversized_header_is_refused_before_any_pixel_buffer_exists) {
  const auto file = fixtures::png_header_only(20000, 20000);
  largest = 0;
  watching = true;
  const process_result result = process_image(file, 512);
  watching = false;
  EXPECT_EQ(result.error, "Image load error: Memory limit exceeded");
  EXPECT_LT(largest.load(), std::size_t{1} << 20);
}

// OpenEXR allocated a header attribute at its declared size before reading it: 35 bytes that
// claim a 64 MiB channel list took 64 MiB outside the allowance.
TEST(decode_allowance, an_openexr_attribute_longer_than_the_file_is_refused_before_allocation) {
  using namespace std::string_view_literals;
  const auto text = "\x76\x2f\x31\x01\x02\0\0\0channels\0chlist\0\x49\0\0\x04I\0\0\0\0\0\0"sv;
  const fixtures::bytes file(text.begin(), text.end());
  largest = 0;
  watching = true;
  const process_result result = process_image(file, 512);
  watching = false;
  EXPECT_EQ(result.error, "Image load error: An OpenEXR attribute is longer than the file");
  EXPECT_LT(largest.load(), std::size_t{1} << 20);
}

// A 60-byte file declaring 178,956,970 pixels in one row (or column): the decoded pixels just fit,
// and shrinking them would need gigabytes of filter tables and rows.
TEST(decode_allowance, fitting_a_huge_thin_image_stays_within_the_allowance) {
  for (const auto& [width, height] : {std::pair{178'956'970, 1}, std::pair{1, 178'956'970}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const auto file = fixtures::bmp_rle8_blank(width, height);
    ASSERT_EQ(file.size(), 60u);
    const auto before = held.load();
    most_held = before;
    const process_result result = process_image(file, 512);
    EXPECT_EQ(result.error, "Image load error: Memory limit exceeded");
    // Beside the allowance only small bookkeeping (and the page rounding of the pixel buffer).
    EXPECT_LE(most_held.load() - before,
              static_cast<std::int64_t>(decode_allowance_bytes + (1 << 20)));
  }
}

TEST(decode_allowance, the_fit_reserves_its_tables_and_rows_from_the_same_allowance) {
  const auto file = fixtures::bmp_24(3000, 2);
  allowance ample;
  const auto image = decode_image(file, ample);
  const auto after_decode = ample.remaining();
  const auto fitted = resample(image, {512, 1}, ample);
  EXPECT_EQ(fitted.width, 512u);
  // The result, both weight tables and a band's rows were counted.
  EXPECT_LT(ample.remaining() + 512 * 3 + 3000 * 16, after_decode);
  allowance tight(checked_size(3000, 2, 3) + 512 * 3);
  const auto decoded = decode_image(file, tight);
  EXPECT_THROW(resample(decoded, {512, 1}, tight), decode_error);
}

struct allowance_case {
  const char* name;
  std::uint64_t allowance;
  bool fits;
};

class allowance_table : public testing::TestWithParam<allowance_case> {};

// A 100 × 100 RGBA PNG needs 40,000 bytes of pixels plus libpng's row pointers.
TEST_P(allowance_table, pixel_data_must_fit_the_allowance) {
  const auto file = fixtures::png(100, 100, fixtures::png_kind::rgba);
  if (GetParam().fits) {
    EXPECT_EQ(decode_image(file, GetParam().allowance).width, 100u);
  } else {
    try {
      decode_image(file, GetParam().allowance);
      ADD_FAILURE() << "decoded beyond the allowance";
    } catch (const decode_error& e) {
      EXPECT_STREQ(e.what(), "Memory limit exceeded");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(allowance_sizes, allowance_table,
                         testing::Values(allowance_case{"one_byte_short", 39'999, false},
                                         allowance_case{"pixels_but_no_working_memory", 40'000,
                                                        false},
                                         allowance_case{"ample", decode_allowance_bytes, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(decode_allowance, allowance_is_512_mib) {
  EXPECT_EQ(decode_allowance_bytes, 536'870'912u);
  allowance budget;
  EXPECT_NO_THROW(budget.reserve(checked_size(8192, 16384, 4)));  // exactly 512 MiB of RGBA
  EXPECT_EQ(budget.remaining(), 0u);
  EXPECT_THROW(budget.reserve(1), decode_error);
  allowance overflowing;
  EXPECT_THROW(overflowing.allocate(1u << 31, 1u << 31, pixel_type::rgba32f), decode_error);
}

}  // namespace
}  // namespace lumivox::image
