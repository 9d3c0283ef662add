#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "image.hpp"

namespace lumivox::image {

// 512 MiB for the decoded pixels plus whatever the decoder itself needs.
inline constexpr std::uint64_t decode_allowance_bytes = 512ull * 1024 * 1024;

// A decoder's failure; what() is the description that follows "Image load error: ".
class decode_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* memory_limit_text = "Memory limit exceeded";

// The memory a decode may still take. Every buffer a decoder allocates is reserved here first,
// so an oversized header is refused before anything is allocated.
class allowance {
 public:
  explicit allowance(std::uint64_t bytes = decode_allowance_bytes) : remaining_(bytes) {}

  std::uint64_t remaining() const { return remaining_; }

  // Throws decode_error("Memory limit exceeded") when `bytes` do not fit.
  void reserve(std::uint64_t bytes);
  void release(std::uint64_t bytes) { remaining_ += bytes; }

  // Reserves width × height × pixel size, with overflow checked, then allocates the image.
  decoded_image allocate(std::uint64_t width, std::uint64_t height, pixel_type type);

 private:
  std::uint64_t remaining_;
};

// a × b × c, or UINT64_MAX when the product overflows.
std::uint64_t checked_size(std::uint64_t a, std::uint64_t b, std::uint64_t c = 1);

}  // namespace lumivox::image
