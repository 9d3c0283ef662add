// Any text as the process_image argument object.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/image_arguments.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumivox::image::parse_image_arguments(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
