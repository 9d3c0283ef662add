#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumivox::image {

struct image_arguments {
  std::vector<std::uint8_t> data;
  std::uint32_t max_dimension = 0;
};

// Which argument is wrong and why, in the bridge's words.
struct argument_problem {
  std::string argument;
  std::string problem;
};

// The body is not a JSON object at all.
struct malformed_body {};

using parsed_arguments = std::variant<image_arguments, argument_problem, malformed_body>;

// Reads `{"data":[...],"maxDimension":n}` (any key order, other keys ignored) without building a
// JSON tree: an image of 10 MB arrives as some 35 MB of text. `data` is checked before
// `maxDimension`.
parsed_arguments parse_image_arguments(std::string_view body);

}  // namespace lumivox::image
