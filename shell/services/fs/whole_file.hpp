#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumivox::shell {

// Whole-file reading and writing. Both throw std::runtime_error with a text naming the path and
// the system's reason.
// Reads regular files only (a FIFO, a device or a folder is refused without waiting on it) and at
// most `max_bytes`: a larger file is refused from its size before anything is read.
std::string read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Creates the file or replaces it whole: the bytes go to a new file in the same folder, reach the
// disk, then take the target's name (and permissions), so a failure or a kill at any point leaves
// either the old content or all of the new. Reports a failed write, never a short file as success.
// Temporary files that earlier writes to the same folder left behind (a kill, a power cut) are
// removed first; one whose writer is still at work is kept.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lumivox::shell
