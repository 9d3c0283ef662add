#pragma once

#include <cstdint>
#include <vector>

namespace lumivox::image::bench {

// Photo-like content (soft gradients, edges and grain) so the encoders do realistic work.
std::vector<std::uint8_t> photo_jpeg(std::uint32_t width, std::uint32_t height);
std::vector<std::uint8_t> photo_png_rgba(std::uint32_t width, std::uint32_t height);

}  // namespace lumivox::image::bench
