/*
 * Walks a span of bytes with a position that stays within it. Lengths are checked before the
 * position moves, so a failed read leaves it unchanged and throws decode_error with the text given
 * at construction. Values are built by shifting bytes, which makes them independent of the host's
 * byte order.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "allowance.hpp"

namespace lumivox::image {

// Bounds-checked little- and big-endian reads for our own decoders; running past the end is a
// truncated file.
class byte_reader {
 public:
  byte_reader(std::span<const std::uint8_t> data, const char* truncated_text)
      : data_(data), truncated_(truncated_text) {}

  std::size_t position() const { return pos_; }
  // Cannot underflow, as pos_ stays within the size. Comparing lengths with this, instead of
  // adding them to pos_, avoids overflow.
  std::size_t remaining() const { return data_.size() - pos_; }
  void seek(std::size_t pos) {
    if (pos > data_.size()) fail();
    pos_ = pos;
  }
  void skip(std::size_t n) {
    if (n > remaining()) fail();
    pos_ += n;
  }
  // The result is a view into the input, not a copy.
  std::span<const std::uint8_t> take(std::size_t n) {
    if (n > remaining()) fail();
    auto part = data_.subspan(pos_, n);
    pos_ += n;
    return part;
  }
  std::uint8_t u8() {
    if (remaining() < 1) fail();
    return data_[pos_++];
  }
  std::uint16_t u16le() {
    auto b = take(2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  std::uint32_t u32le() {
    auto b = take(4);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
  // Two's complement: 0xFFFFFFFE reads as -2.
  std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
  std::uint16_t u16be() {
    auto b = take(2);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  }
  std::uint32_t u32be() {
    auto b = take(4);
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | static_cast<std::uint32_t>(b[3]);
  }

  [[noreturn]] void fail() const { throw decode_error(truncated_); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  const char* truncated_;
};

}  // namespace lumivox::image
