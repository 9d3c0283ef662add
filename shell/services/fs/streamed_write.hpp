#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "file_descriptor.hpp"

namespace lumivox::shell {

// A file written in parts that replaces its target whole or not at all: the parts go to a new
// file `<target>.tmp-<digits>` beside the target, and commit() makes it reach the disk, then take
// the target's name (and permissions). Destroyed without a commit, or after a failure, it removes
// its file, so a cancel, a full disk or a kill at any point leaves the old content as it was.
// Failures throw std::runtime_error with a text naming the target and the system's reason.
// Temporary files that earlier writes to the same folder left behind (a kill, a power cut) are
// removed when a write starts; one whose writer is still at work is kept.
class streamed_write {
 public:
  explicit streamed_write(const std::filesystem::path& target);
  ~streamed_write();
  streamed_write(const streamed_write&) = delete;
  streamed_write& operator=(const streamed_write&) = delete;

  // Adds bytes at the end; a short write is reported, never taken as success.
  void append(std::string_view bytes);
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  file_descriptor file_;
  // Keeps the file's lock after file_ is closed, until the rename is done.
  file_descriptor held_;
};

}  // namespace lumivox::shell
