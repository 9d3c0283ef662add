#include "streamed_write.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace lumivox::shell {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(std::string("failed to ") + what + " file at path: " + path.native() +
                           " with error: " + std::strerror(error));
}

constexpr std::string_view temporary_infix = ".tmp-";

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name that streamed_write gives: the target's name, the infix, then decimal digits.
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

// The file stays locked while it is written, which tells a later clean-up that its writer is
// alive; one removed by a clean-up between its creation and the lock is given up.
file_descriptor open_unique(const std::filesystem::path& target, mode_t mode,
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
    return file;
  }
  fail("open", target, EEXIST);
}

}  // namespace

streamed_write::streamed_write(const std::filesystem::path& target) : target_(target) {
  struct stat existing {};
  const bool replacing = ::lstat(target.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode);
  if (replacing && S_ISDIR(existing.st_mode)) fail("open", target, EISDIR);
  const mode_t mode = replacing ? existing.st_mode & 07777 : 0666;

  remove_stale_temporaries(target.parent_path());
  file_ = open_unique(target, mode, path_);
  held_ = file_descriptor(::dup(file_.get()));
  // A replaced file keeps its permissions exactly (the umask would strip some); a new one gets
  // the umask's.
  if (held_.get() < 0 || (replacing && ::fchmod(file_.get(), mode) != 0)) {
    const int error = errno;
    ::unlink(path_.c_str());
    fail(held_.get() < 0 ? "open" : "write", target, error);
  }
}

streamed_write::~streamed_write() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void streamed_write::append(std::string_view bytes) {
  if (file_.get() < 0) fail("write", target_, EBADF);
  while (!bytes.empty()) {
    const auto put = ::write(file_.get(), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail("write", target_, errno);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Flushes the content to disk, then puts it in the target's place, then makes the rename itself
// durable.
void streamed_write::commit() {
  if (file_.get() < 0) fail("write", target_, EBADF);
  if (::fsync(file_.get()) != 0) fail("write", target_, errno);
  if (file_.close() != 0) fail("write", target_, errno);
  if (::rename(path_.c_str(), target_.c_str()) != 0) fail("write", target_, errno);
  path_.clear();
  const auto folder = target_.parent_path().empty() ? "." : target_.parent_path();
  file_descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
}

}  // namespace lumivox::shell
