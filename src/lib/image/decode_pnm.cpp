/*
 * Decodes the PNM family, P1 to P7, into 8-bit or 16-bit samples with one to four channels. Either
 * header form is reduced to one layout plus the offset where the samples begin, and one of four
 * loops then reads them: text bits, packed bits, text numbers or raw bytes. Every loop passes its
 * values to the same store step, which checks them against the maximum and scales them to the full
 * range of the output type. The maximum value alone decides the sample width: above 255 the output
 * is 16-bit.
 */
#include <cstring>
#include <string>
#include <string_view>

#include "byte_reader.hpp"
#include "decoders.hpp"

namespace lumivox::image {
namespace {

constexpr const char* truncated = "The PNM file is truncated";

bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Text tokens of the P1 to P6 headers and ASCII bodies, with "#" comments skipped.
class token_reader {
 public:
  explicit token_reader(bytes_view data) : data_(data) {}

  std::size_t position() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }

  void skip_space() {
    while (pos_ < data_.size()) {
      // The comment stops before its line end, which the next turn skips as white space.
      if (data_[pos_] == '#') {
        while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      } else if (is_space(data_[pos_])) {
        ++pos_;
      } else {
        break;
      }
    }
  }

  std::uint32_t number(std::size_t max_digits = 10) {
    skip_space();
    if (pos_ >= data_.size()) throw decode_error(truncated);
    if (data_[pos_] < '0' || data_[pos_] > '9') throw decode_error("Invalid PNM number");
    std::uint64_t value = 0;
    std::size_t digits = 0;
    // At most ten digits keep the sum far below the 64-bit limit, so the range test afterwards
    // sees the true value.
    while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9' && digits < max_digits) {
      value = value * 10 + (data_[pos_++] - '0');
      ++digits;
    }
    if (value > UINT32_MAX) throw decode_error("PNM number out of range");
    return static_cast<std::uint32_t>(value);
  }

  // The single whitespace byte between the header and binary samples.
  void one_space() {
    if (pos_ >= data_.size() || !is_space(data_[pos_])) throw decode_error("Invalid PNM header");
    ++pos_;
  }

 private:
  bytes_view data_;
  std::size_t pos_ = 0;
};

struct layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 1;
  // Stays 1 for PBM, whose header has no maximum.
  std::uint32_t maxval = 1;
  bool ascii = false;
  bool bits = false;  // PBM: one bit per pixel, 1 is black
};

pixel_type type_for(std::uint32_t channels, bool wide) {
  switch (channels) {
    case 1:
      return wide ? pixel_type::grey16 : pixel_type::grey8;
    case 2:
      return wide ? pixel_type::grey_alpha16 : pixel_type::grey_alpha8;
    case 3:
      return wide ? pixel_type::rgb16 : pixel_type::rgb8;
    default:
      return wide ? pixel_type::rgba16 : pixel_type::rgba8;
  }
}

std::string_view line_at(bytes_view data, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < data.size() && data[pos] != '\n') ++pos;
  // A last line without a newline counts as truncated, so ENDHDR needs one too.
  if (pos >= data.size()) throw decode_error(truncated);
  std::string_view line(reinterpret_cast<const char*>(data.data()) + start, pos - start);
  ++pos;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::uint32_t header_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 10) throw decode_error("Invalid PAM header value");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw decode_error("Invalid PAM header value");
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > UINT32_MAX) throw decode_error("Invalid PAM header value");
  return static_cast<std::uint32_t>(value);
}

// PAM: "KEY value" lines up to ENDHDR.
layout read_pam_header(bytes_view data, std::size_t& pos) {
  layout l;
  bool width = false, height = false, depth = false, maxval = false;
  std::string tuple;
  line_at(data, pos);  // "P7"
  for (;;) {
    std::string_view line = line_at(data, pos);
    if (line.empty() || line.front() == '#') continue;
    if (line == "ENDHDR") break;
    // A key standing alone gives npos, and so an empty value, which header_number rejects.
    const auto split = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, split);
    const std::string_view value = split == std::string_view::npos ? "" : line.substr(split + 1);
    if (key == "WIDTH")
      l.width = header_number(value), width = true;
    else if (key == "HEIGHT")
      l.height = header_number(value), height = true;
    else if (key == "DEPTH")
      l.channels = header_number(value), depth = true;
    else if (key == "MAXVAL")
      l.maxval = header_number(value), maxval = true;
    else if (key == "TUPLTYPE")
      tuple = std::string(value);
    else
      throw decode_error("Unknown PAM header line");
  }
  if (!width || !height || !depth || !maxval) throw decode_error("Incomplete PAM header");
  if (l.channels < 1 || l.channels > 4) throw decode_error("Unsupported PAM depth");
  static constexpr std::pair<std::string_view, std::uint32_t> tuples[] = {
      {"BLACKANDWHITE", 1},       {"GRAYSCALE", 1},       {"RGB", 3},
      {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4}};
  // The name must also fit the depth: RGB with DEPTH 4 is refused. Without a TUPLTYPE the depth
  // alone decides.
  if (!tuple.empty()) {
    bool known = false;
    for (const auto& [name, channels] : tuples)
      if (tuple == name) known = channels == l.channels;
    if (!known) throw decode_error("Unsupported PAM tuple type " + tuple);
  }
  return l;
}

}  // namespace

decoded_image decode_pnm(bytes_view data, allowance& budget) {
  // Read without a length check, so callers must pass at least two bytes, the second being the
  // format digit.
  const char kind = static_cast<char>(data[1]);
  layout l;
  std::size_t body = 0;
  if (kind == '7') {
    l = read_pam_header(data, body);
  } else {
    token_reader header(data);
    header.seek(2);
    l.width = header.number();
    l.height = header.number();
    l.bits = kind == '1' || kind == '4';
    l.ascii = kind <= '3';
    l.channels = kind == '3' || kind == '6' ? 3 : 1;
    if (!l.bits) l.maxval = header.number();
    if (l.ascii) {
      body = header.position();
    } else {
      // Exactly one byte is skipped: the first sample may itself be 0x20 or 0x23, which skip_space
      // would swallow as a space or a comment.
      header.one_space();
      body = header.position();
    }
  }
  // Must come before store, which divides by maxval.
  if (l.maxval == 0 || l.maxval > 65535) throw decode_error("Invalid PNM maximum value");

  const bool wide = l.maxval > 255;
  decoded_image image = budget.allocate(l.width, l.height, type_for(l.channels, wide));
  const std::size_t samples = std::size_t{image.width} * image.height * l.channels;
  const std::uint32_t target = wide ? 65535 : 255;
  auto store = [&](std::size_t i, std::uint32_t v) {
    if (v > l.maxval) throw decode_error("PNM sample above the maximum value");
    // Adding half of maxval rounds to nearest: with maxval 31, 13 becomes (3315 + 15) / 31 = 107,
    // where plain division would give 106.
    const auto scaled = (std::uint64_t{v} * target + l.maxval / 2) / l.maxval;
    if (wide) {
      const auto w = static_cast<std::uint16_t>(scaled);
      std::memcpy(&image.pixels[2 * i], &w, 2);
    } else {
      image.pixels[i] = static_cast<std::uint8_t>(scaled);
    }
  };

  if (l.bits && l.ascii) {
    token_reader in(data);
    in.seek(body);
    for (std::size_t i = 0; i < samples; ++i) {
      // One digit per call, because PBM pixels may be written without gaps: 101 is three pixels.
      const std::uint32_t bit = in.number(1);
      if (bit > 1) throw decode_error("Invalid PBM pixel");
      // PBM counts 1 as black, so the bit is flipped; with maxval 1, store then turns 0 and 1 into
      // 0 and 255.
      store(i, 1 - bit);
    }
  } else if (l.bits) {
    byte_reader in(data, truncated);
    in.seek(body);
    // Each row starts on a fresh byte. Ten pixels take two bytes; pixel 9 is bit 7 - 1 = 6 of the
    // second, and the low six bits are padding.
    const std::size_t stride = (std::size_t{image.width} + 7) / 8;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      auto row = in.take(stride);
      for (std::uint32_t x = 0; x < image.width; ++x)
        store(std::size_t{y} * image.width + x, ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 1);
    }
  } else if (l.ascii) {
    token_reader in(data);
    in.seek(body);
    for (std::size_t i = 0; i < samples; ++i) store(i, in.number());
  } else {
    byte_reader in(data, truncated);
    in.seek(body);
    auto raw = in.take(samples * (wide ? 2 : 1));
    // Two-byte samples are big-endian in the file: 0x01 0x2C is 300, which maxval 1000 scales to
    // 19661. store writes it in the host's byte order.
    for (std::size_t i = 0; i < samples; ++i)
      store(i, wide ? std::uint32_t{raw[2 * i]} << 8 | raw[2 * i + 1] : raw[i]);
  }
  return image;
}

}  // namespace lumivox::image
