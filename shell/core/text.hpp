#pragma once

#include <string>
#include <string_view>

namespace lumivox::shell {

bool is_valid_utf8(std::string_view bytes);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace lumivox::shell
