// Any bytes through signature detection, decoding, fitting and encoding.
#include <cstddef>
#include <cstdint>

#include "image/decode.hpp"
#include "image/encode_webp.hpp"
#include "image/fit.hpp"
#include "image/resample.hpp"

namespace {
// A smaller allowance than the program's keeps each input fast under the sanitizers and the
// coverage counters (an 8-megapixel picture took seconds); the code paths are the same.
constexpr std::uint64_t fuzz_allowance = 16ull << 20;
constexpr std::uint32_t fuzz_max_dimension = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumivox::image;
  decoded_image image;
  try {
    image = decode_image({data, size}, fuzz_allowance);
  } catch (const decode_error&) {
    return 0;
  }
  if (const auto fitted = fit_size(image.width, image.height, fuzz_max_dimension))
    image = resample(image, *fitted);
  encode_webp(image);
  return 0;
}
