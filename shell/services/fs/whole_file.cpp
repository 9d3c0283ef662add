#include "whole_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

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

constexpr std::string_view temporary_infix = ".tmp-";

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
  int release() { return std::exchange(fd_, -1); }
  // Closes now and returns close's own result, which can carry a delayed write error.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// A fresh file beside `target`, removed again unless commit() renames it over the target.
class temporary_file {
 public:
  temporary_file(const std::filesystem::path& target, mode_t mode)
      : target_(target), file_(open_unique(target, mode, path_)), held_(::dup(file_.get())) {
    if (held_.get() < 0) {
      const int error = errno;
      ::unlink(path_.c_str());
      fail("open", target_, error);
    }
  }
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
  // The file stays locked while it is written, which tells a later clean-up that its writer is
  // alive; one removed by a clean-up between its creation and the lock is given up.
  static int open_unique(const std::filesystem::path& target, mode_t mode,
                         std::filesystem::path& made) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = target;
      candidate += std::string(temporary_infix) + std::to_string(random());
      file_descriptor file(
          ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
      if (file.get() < 0) {
        if (errno != EEXIST) fail("open", target, errno);
        continue;
      }
      while (::flock(file.get(), LOCK_EX) != 0)
        if (errno != EINTR) fail("open", target, errno);
      struct stat opened {};
      struct stat named {};
      if (::fstat(file.get(), &opened) != 0 || ::lstat(candidate.c_str(), &named) != 0 ||
          !same_file(opened, named))
        continue;
      made = std::move(candidate);
      return file.release();
    }
    fail("open", target, EEXIST);
  }

  std::filesystem::path target_;
  std::filesystem::path path_;
  file_descriptor file_;
  // Keeps the lock after file_ is closed, until the rename is done.
  file_descriptor held_;
};

// A name that temporary_file gives: the target's name, the infix, then decimal digits.
bool is_temporary_name(const std::string& name) {
  const auto at = name.rfind(temporary_infix);
  if (at == std::string::npos || at == 0) return false;
  const auto digits = std::string_view(name).substr(at + temporary_infix.size());
  return !digits.empty() && digits.size() <= 10 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the temporary files in `folder` whose writer is gone: a writer holds its file's lock
// until it renames it, and the system drops the lock of a killed one. Best effort: what cannot be
// checked is left alone.
void remove_stale_temporaries(const std::filesystem::path& folder) {
  std::error_code failure;
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, failure);
  for (; !failure && entries != std::filesystem::directory_iterator(); entries.increment(failure)) {
    const auto& path = entries->path();
    if (!is_temporary_name(path.filename().string())) continue;
    file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat opened {};
    struct stat named {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    if (::lstat(path.c_str(), &named) == 0 && same_file(opened, named)) ::unlink(path.c_str());
  }
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) fail("open", path, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) fail("read", path, errno);
  if (S_ISDIR(info.st_mode)) fail("read", path, EISDIR);
  if (!S_ISREG(info.st_mode)) fail("read", path, "Not a regular file");
  const auto too_large = [&] {
    fail("read", path, "File too large: more than " + std::to_string(max_bytes) + " bytes");
  };
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) too_large();
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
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
  // The new content goes to a file of its own beside the target and replaces it by rename only
  // once it is whole on disk: a full disk or a kill mid-write leaves the old file as it was.
  struct stat existing {};
  const bool replacing = ::lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode);
  if (replacing && S_ISDIR(existing.st_mode)) fail("open", path, EISDIR);
  const mode_t mode = replacing ? existing.st_mode & 07777 : 0666;

  remove_stale_temporaries(path.parent_path());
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
