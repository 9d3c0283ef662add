#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivox::shell {

// What a later launch hands to the running instance.
struct handover_message {
  std::vector<std::string> arguments;  // program path first
  std::string working_folder;
};

// Messages larger than this are refused on both sides.
inline constexpr std::size_t handover_size_limit = 64 * 1024;

// The working folder, then each argument, each followed by a NUL byte (none of them can hold
// one). Without the length prefix that the socket adds.
std::string encode_handover(const handover_message& message);

// nullopt when the text does not have that form.
std::optional<handover_message> decode_handover(std::string_view payload);

}  // namespace lumivox::shell
