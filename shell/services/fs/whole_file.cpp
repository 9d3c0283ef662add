/*
 * Reads a regular file into memory under a size cap, and writes a whole file as a streamed_write
 * of a single part. Failures of either kind leave as exceptions, and the descriptor or temporary
 * file is cleaned up by its owning object.
 */
#include "whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "file_descriptor.hpp"
#include "streamed_write.hpp"

namespace lumivox::shell {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path,
                       const std::string& reason) {
  throw std::runtime_error(std::string("failed to ") + what + " file at path: " + path.native() +
                           " with error: " + reason);
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  fail(what, path, std::strerror(error));
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) fail("open", path, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) fail("read", path, errno);
  // A folder opens for reading without error, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) fail("read", path, EISDIR);
  if (!S_ISREG(info.st_mode)) fail("read", path, "Not a regular file");
  const auto too_large = [&] {
    fail("read", path, "File too large: more than " + std::to_string(max_bytes) + " bytes");
  };
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) too_large();
  std::string content;
  // Comes after the size check, so the memory reserved never exceeds the cap.
  content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  // The content never exceeds max_bytes, so the subtraction below can't wrap. With a cap of 100,
  // 90 bytes read and 20 more arriving, 20 > 10 refuses the file. One that shrinks meanwhile is
  // returned shorter.
  for (;;) {
    const auto got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("read", path, errno);
    if (got == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::uint64_t>(got) > max_bytes - content.size()) too_large();
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

void write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  streamed_write file(path);
  // If this throws, commit() is skipped and the destructor removes the temporary file, leaving the
  // target untouched.
  file.append(bytes);
  file.commit();
}

}  // namespace lumivox::shell
