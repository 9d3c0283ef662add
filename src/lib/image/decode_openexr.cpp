/*
 * Decodes an OpenEXR image held in memory into packed float pixels, RGB or RGBA depending on
 * whether the file has an alpha channel. The header's attribute sizes are walked by hand first,
 * because opening the file makes the library read that same header. The library then pulls bytes
 * through a stream over the caller's data, and pixels pass through a small block of half-float
 * rows before they are widened into the image. Standard exceptions raised on the way reach the
 * caller as decode_error.
 */
#include <Iex.h>
#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "decoders.hpp"

namespace lumivox::image {
namespace {

// Holds a view, not a copy, so the caller's bytes must outlive the stream and any pointer from
// readMemoryMapped.
class memory_stream : public Imf::IStream {
 public:
  explicit memory_stream(bytes_view data) : Imf::IStream("memory"), data_(data) {}

  bool isMemoryMapped() const override { return true; }

  bool read(char c[], int n) override {
    std::memcpy(c, take(n), static_cast<std::size_t>(n));
    return pos_ < data_.size();
  }

  // OpenEXR reads through the returned pointer only.
  char* readMemoryMapped(int n) override {
    return reinterpret_cast<char*>(const_cast<std::uint8_t*>(take(n)));
  }

  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }

 private:
  const std::uint8_t* take(int n) {
    // The position is compared first because seekg accepts one past the end, where the subtraction
    // would wrap to a huge length.
    if (n < 0 || pos_ > data_.size() || static_cast<std::size_t>(n) > data_.size() - pos_)
      throw Iex::InputExc("Unexpected end of file.");
    const auto* at = data_.data() + pos_;
    pos_ += static_cast<std::size_t>(n);
    return at;
  }

  bytes_view data_;
  uint64_t pos_ = 0;
};

constexpr int rows_per_block = 16;

std::size_t text_end(bytes_view data, std::size_t at) {
  const auto found = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), 0);
  if (found == data.end()) throw decode_error("The OpenEXR header is cut short");
  return static_cast<std::size_t>(found - data.begin());
}

// OpenEXR allocates each header attribute at its declared size before reading it, outside the
// allowance: a few hundred bytes could ask for gigabytes. Every size must fit in the file.
void check_attribute_sizes(bytes_view data) {
  constexpr std::size_t first_header = 8;  // magic number and version
  if (data.size() <= first_header) throw decode_error("The OpenEXR header is cut short");
  // Bit 12 of the little-endian version field, which starts at byte 4, marks a multipart file.
  const bool multipart = (data[5] & 0x10) != 0;
  std::size_t at = first_header;
  do {
    // Several parts end their list of headers with an empty one.
    if (multipart && at < data.size() && data[at] == 0) return;
    for (;;) {
      const auto name_end = text_end(data, at);
      if (name_end == at) break;  // an empty name ends the header
      // Steps over the type name to the size field: for "channels" at 8, the name ends at 16, the
      // type "chlist" fills 17 to 22 with its zero at 23, and the size is read from 24.
      at = text_end(data, name_end + 1) + 1;
      if (data.size() - at < 4) throw decode_error("The OpenEXR header is cut short");
      const std::uint32_t size = data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                 static_cast<std::uint32_t>(data[at + 3]) << 24;
      at += 4;
      if (size > data.size() - at)
        throw decode_error("An OpenEXR attribute is longer than the file");
      at += size;
    }
    // Steps over the zero byte of the empty name, onto the next part's header or the byte that
    // ends the list.
    ++at;
  } while (multipart);
}

decoded_image read_exr(bytes_view data, allowance& budget) {
  check_attribute_sizes(data);
  memory_stream stream(data);
  Imf::RgbaInputFile file(stream, 0);
  const Imath::Box2i window = file.dataWindow();
  // Both window corners are inclusive, hence the + 1; 64-bit arithmetic keeps extreme corners from
  // overflowing int.
  const long long width = static_cast<long long>(window.max.x) - window.min.x + 1;
  const long long height = static_cast<long long>(window.max.y) - window.min.y + 1;
  if (width <= 0 || height <= 0) throw decode_error("The OpenEXR data window is empty");
  const bool alpha = (file.channels() & Imf::WRITE_A) != 0;
  decoded_image image =
      budget.allocate(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                      alpha ? pixel_type::rgba32f : pixel_type::rgb32f);
  // Half-float rows are read a block at a time to keep the working memory small.
  budget.reserve(
      checked_size(static_cast<std::uint64_t>(width), rows_per_block, sizeof(Imf::Rgba)));
  Imf::Array2D<Imf::Rgba> block(rows_per_block, width);
  const std::size_t channels = alpha ? 4 : 3;
  auto* out = reinterpret_cast<float*>(image.pixels.data());
  for (long long y0 = 0; y0 < height; y0 += rows_per_block) {
    const long long rows = std::min<long long>(rows_per_block, height - y0);
    const long long first = window.min.y + y0;
    // OpenEXR addresses the buffer by absolute pixel coordinates.
    const auto offset = -static_cast<std::ptrdiff_t>(window.min.x) -
                        static_cast<std::ptrdiff_t>(first) * static_cast<std::ptrdiff_t>(width);
    // With min.x 10, first 5 and width 4 the offset is -10 - 20 = -30, so pixel (10, 5) lands at
    // 10 + 5 * 4 - 30 = 0, the start of the block.
    file.setFrameBuffer(&block[0][0] + offset, 1, static_cast<std::size_t>(width));
    file.readPixels(static_cast<int>(first), static_cast<int>(first + rows - 1));
    for (long long r = 0; r < rows; ++r)
      for (long long x = 0; x < width; ++x) {
        const Imf::Rgba& p = block[r][x];
        *out++ = p.r;
        *out++ = p.g;
        *out++ = p.b;
        if (channels == 4) *out++ = p.a;
      }
  }
  return image;
}

}  // namespace

decoded_image decode_openexr(bytes_view data, allowance& budget) {
  try {
    return read_exr(data, budget);
  } catch (const decode_error&) {
    // Passes unchanged, ahead of the broader handlers below.
    throw;
  } catch (const std::bad_alloc&) {
    throw decode_error(memory_limit_text);
  } catch (const std::exception& e) {
    throw decode_error(e.what());
  }
}

}  // namespace lumivox::image
