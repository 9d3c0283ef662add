#include "whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

namespace lumivox::shell {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(std::string("failed to ") + what + " file at path: " + path.native() +
                           " with error: " + std::strerror(error));
}

// Closes on every path out.
class file_descriptor {
 public:
  explicit file_descriptor(int fd) : fd_(fd) {}
  ~file_descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;

  int get() const { return fd_; }
  // Closes now and returns close's own result, which can carry a delayed write error.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// A fresh file beside `target`, removed again unless commit() renames it over the target.
class temporary_file {
 public:
  temporary_file(const std::filesystem::path& target, mode_t mode)
      : target_(target), file_(open_unique(target, mode, path_)) {}
  ~temporary_file() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;

  int get() const { return file_.get(); }

  // Flushes the content to disk, then puts it in the target's place, then makes the rename
  // itself durable.
  void commit() {
    if (::fsync(file_.get()) != 0) fail("write", target_, errno);
    if (file_.close() != 0) fail("write", target_, errno);
    if (::rename(path_.c_str(), target_.c_str()) != 0) fail("write", target_, errno);
    path_.clear();
    const auto folder = target_.parent_path().empty() ? "." : target_.parent_path();
    file_descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
  }

 private:
  static int open_unique(const std::filesystem::path& target, mode_t mode,
                         std::filesystem::path& made) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = target;
      candidate += ".tmp-" + std::to_string(random());
      const int fd =
          ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
      if (fd >= 0) {
        made = std::move(candidate);
        return fd;
      }
      if (errno != EEXIST) fail("open", target, errno);
    }
    fail("open", target, EEXIST);
  }

  std::filesystem::path target_;
  std::filesystem::path path_;
  file_descriptor file_;
};

}  // namespace

std::string read_whole_file(const std::filesystem::path& path) {
  file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) fail("open", path, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) fail("read", path, errno);
  if (S_ISDIR(info.st_mode)) fail("read", path, EISDIR);
  std::string content;
  if (S_ISREG(info.st_mode)) content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const auto got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("read", path, errno);
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

void write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // The new content goes to a file of its own beside the target and replaces it by rename only
  // once it is whole on disk: a full disk or a kill mid-write leaves the old file as it was.
  struct stat existing {};
  const bool replacing = ::lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode);
  if (replacing && S_ISDIR(existing.st_mode)) fail("open", path, EISDIR);
  const mode_t mode = replacing ? existing.st_mode & 07777 : 0666;

  temporary_file temporary(path, mode);
  // A replaced file keeps its permissions exactly (the umask would strip some); a new one gets
  // the umask's, as before.
  if (replacing && ::fchmod(temporary.get(), mode) != 0) fail("write", path, errno);
  while (!bytes.empty()) {
    const auto put = ::write(temporary.get(), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail("write", path, errno);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  temporary.commit();
}

}  // namespace lumivox::shell
