/*
 * Checks fit_size against a table of width, height and limit: the longer side comes down to the
 * limit and the other follows in proportion, while a size already within the limit gives nullopt.
 */
#include "image/fit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumivox::image {
namespace {

struct fit_case {
  std::uint32_t width, height, max;
  std::optional<image_size> expected;
};

class fit_table : public testing::TestWithParam<fit_case> {};

TEST_P(fit_table, shrinks_to_fit_with_rounding_and_never_enlarges) {
  const auto& c = GetParam();
  EXPECT_EQ(fit_size(c.width, c.height, c.max), c.expected)
      << c.width << "x" << c.height << " at " << c.max;
}

// 1000 × 512 / 3000 is 170.67 and gives 171; 5 × 1000 / 2000 is 2.5 and gives 3. A side never
// falls below 1, even at limit 0.
INSTANTIATE_TEST_SUITE_P(
    fit_examples, fit_table,
    testing::Values(
        fit_case{2000, 1000, 1024, image_size{1024, 512}}, fit_case{1024, 768, 1024, std::nullopt},
        fit_case{800, 600, 1024, std::nullopt}, fit_case{1000, 3000, 512, image_size{171, 512}},
        fit_case{1, 5000, 512, image_size{1, 512}}, fit_case{5, 2000, 1000, image_size{3, 1000}},
        fit_case{640, 480, 0, image_size{1, 1}}, fit_case{512, 100, 512, std::nullopt},
        fit_case{100, 512, 512, std::nullopt}, fit_case{513, 512, 512, image_size{512, 511}},
        fit_case{4000, 3000, 1024, image_size{1024, 768}},
        fit_case{20000, 100, 20000, std::nullopt}, fit_case{4294967295u, 1, 1, image_size{1, 1}}),
    [](const auto& info) {
      // Test names must be unique and free of punctuation, hence the underscores.
      const auto& c = info.param;
      return std::to_string(c.width) + "x" + std::to_string(c.height) + "_at_" +
             std::to_string(c.max);
    });

}  // namespace
}  // namespace lumivox::image
