#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumivox::shell {

// Whole-file reading and writing. Both throw std::runtime_error with a text naming the path and
// the system's reason.
std::string read_whole_file(const std::filesystem::path& path);

// Creates the file or replaces it whole: the bytes go to a new file in the same folder, reach the
// disk, then take the target's name (and permissions), so a failure or a kill at any point leaves
// either the old content or all of the new. Reports a failed write, never a short file as success.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lumivox::shell
