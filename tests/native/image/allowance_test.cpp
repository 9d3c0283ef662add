/*
 * Checks that decoding an image keeps to a memory budget and refuses what would exceed it. The
 * global operator new is replaced so that one test can measure the largest single allocation made
 * while process_image turns down a huge header. The other tests try sizes around the limit, first
 * through decode_image and then on the budget object itself.
 */
#include "image/allowance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixtures.hpp"
#include "image/decode.hpp"
#include "image/process_image.hpp"

// Records the largest single `new` while `watching`, so a test can prove a buffer was never
// allocated.
namespace {
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};
}  // namespace

// Replaces the allocator for the whole test program, so it must not allocate while recording. A
// failed exchange reloads `seen`, and the loop stops once a size at least as large is stored.
void* operator new(std::size_t size) {
  if (watching.load(std::memory_order_relaxed)) {
    std::size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc may return null for zero bytes, which would look like exhausted memory.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace lumivox::image {
namespace {

TEST(decode_allowance, oversized_header_is_refused_before_any_pixel_buffer_exists) {
  const auto file = fixtures::png_header_only(20000, 20000);
  // The fixture is built before watching starts and the checks run after it stops, so their own
  // allocations stay out of the record. Even at one byte a pixel the picture would need
  // 400,000,000 bytes, far above the 1 MiB bound.
  largest = 0;
  watching = true;
  const process_result result = process_image(file, 512);
  watching = false;
  EXPECT_EQ(result.error, "Image load error: Memory limit exceeded");
  EXPECT_LT(largest.load(), std::size_t{1} << 20);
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
  // 2^31 by 2^31 is 2^62 pixels. At four bytes each the product is 2^64, which would wrap to 0 and
  // seem to fit.
  EXPECT_THROW(overflowing.allocate(1u << 31, 1u << 31, pixel_type::rgba32f), decode_error);
}

}  // namespace
}  // namespace lumivox::image
