/*
 * Decodes the first frame of a GIF held in memory, using giflib, onto a canvas of the logical
 * screen's size. Giflib pulls its input through read_bytes, which advances the memory_source. The
 * record loop remembers the transparent index from extensions until an image descriptor arrives,
 * then draws that frame and returns. Library errors become decode_error, and the smart pointer
 * closes the handle on each way out.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "decoders.hpp"

namespace lumivox::image {
namespace {

struct memory_source {
  bytes_view data;
  std::size_t pos = 0;
};

// At the end of the data it returns fewer bytes than asked, possibly 0, and giflib takes the short
// count as a read failure.
int read_bytes(GifFileType* gif, GifByteType* out, int count) {
  auto* source = static_cast<memory_source*>(gif->UserData);
  const auto n =
      std::min<std::size_t>(static_cast<std::size_t>(count), source->data.size() - source->pos);
  std::memcpy(out, source->data.data() + source->pos, n);
  source->pos += n;
  return static_cast<int>(n);
}

struct gif_closer {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using gif_ptr = std::unique_ptr<GifFileType, gif_closer>;

[[noreturn]] void fail(int code) {
  // Reported with the same text as an exhausted budget.
  if (code == D_GIF_ERR_NOT_ENOUGH_MEM) throw decode_error(memory_limit_text);
  const char* text = GifErrorString(code);
  throw decode_error(text ? text : "Failed to read the GIF file");
}

void check(const gif_ptr& gif, int result) {
  if (result == GIF_ERROR) fail(gif->Error);
}

// Draws the first frame's rows onto the canvas, clipped to it; transparent pixels stay clear.
void read_first_frame(const gif_ptr& gif, int transparent, decoded_image& canvas,
                      allowance& budget) {
  const GifImageDesc& desc = gif->Image;
  // A frame's own colour table takes precedence over the global one.
  const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!colours) throw decode_error("The GIF frame has no colour table");
  if (desc.Width <= 0 || desc.Height <= 0) throw decode_error("The GIF frame has no pixels");

  budget.reserve(static_cast<std::uint64_t>(desc.Width));
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  static constexpr int interlace_start[] = {0, 4, 2, 1};
  static constexpr int interlace_step[] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  // Interlaced rows arrive in four passes. With height 10 the order is 0, 8, then 4, then 2, 6,
  // then 1, 3, 5, 7, 9.
  for (int pass = 0; pass < passes; ++pass) {
    const int start = desc.Interlace ? interlace_start[pass] : 0;
    const int step = desc.Interlace ? interlace_step[pass] : 1;
    for (int row = start; row < desc.Height; row += step) {
      // Lines come strictly in sequence, so a row outside the canvas must still be read before it
      // is skipped.
      check(gif, DGifGetLine(gif.get(), line.data(), desc.Width));
      const long long y = static_cast<long long>(desc.Top) + row;
      if (y < 0 || y >= canvas.height) continue;
      std::uint8_t* out = canvas.pixels.data() + static_cast<std::size_t>(y) * canvas.width * 4;
      for (int col = 0; col < desc.Width; ++col) {
        const long long x = static_cast<long long>(desc.Left) + col;
        if (x < 0 || x >= canvas.width) continue;
        const int index = line[static_cast<std::size_t>(col)];
        // An index beyond the colour table leaves the pixel clear, like a transparent one.
        if (index == transparent || index >= colours->ColorCount) continue;
        const GifColorType& c = colours->Colors[index];
        std::uint8_t* px = out + static_cast<std::size_t>(x) * 4;
        px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
      }
    }
  }
}

}  // namespace

decoded_image decode_gif(bytes_view data, allowance& budget) {
  // Declared before the handle so that it is destroyed after it.
  memory_source source{data};
  int error = 0;
  gif_ptr gif(DGifOpen(&source, read_bytes, &error));
  if (!gif) fail(error);

  // Matches no pixel, since indexes run from 0 to 255.
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    check(gif, DGifGetRecordType(gif.get(), &record));
    if (record == TERMINATE_RECORD_TYPE) throw decode_error("The GIF file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      check(gif, DGifGetExtension(gif.get(), &code, &block));
      // block[0] is the length of the data behind it, so this check covers the read of block[4];
      // bit 0 of block[1] says whether that index applies.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
        transparent = block[4];
      while (block) check(gif, DGifGetExtensionNext(gif.get(), &block));
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    check(gif, DGifGetImageDesc(gif.get()));
    const GifImageDesc& desc = gif->Image;
    // A screen of zero size means the frame is the picture.
    const auto width = gif->SWidth > 0 ? gif->SWidth : desc.Width;
    const auto height = gif->SHeight > 0 ? gif->SHeight : desc.Height;
    // Clamping keeps a negative size from turning into a huge unsigned one; allocate then refuses
    // the zero.
    decoded_image canvas =
        budget.allocate(static_cast<std::uint64_t>(std::max(width, 0)),
                        static_cast<std::uint64_t>(std::max(height, 0)), pixel_type::rgba8);
    read_first_frame(gif, transparent, canvas, budget);
    return canvas;
  }
}

}  // namespace lumivox::image
