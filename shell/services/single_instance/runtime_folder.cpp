/*
 * Finds or creates the private folder for the lock and the socket, and throws when other users
 * could interfere with it. instance_runtime_folder picks a base from the environment, creates the
 * last folder itself and lets check_private_folder judge the result. Checking comes after
 * creating, so a folder that already existed is held to the same rules as a new one.
 */
#include "runtime_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace lumivox::shell {

namespace {

std::runtime_error failure(const std::filesystem::path& folder, const std::string& problem) {
  return std::runtime_error("the instance folder " + folder.string() + " " + problem);
}

}  // namespace

void check_private_folder(const std::filesystem::path& folder, bool others_may_read) {
  struct stat info {};
  // lstat looks at a symbolic link itself, so a link to a good folder fails the S_ISDIR test.
  if (::lstat(folder.c_str(), &info) != 0)
    throw failure(folder, std::string("is unusable: ") + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) throw failure(folder, "is not a folder");
  if (info.st_uid != ::getuid()) throw failure(folder, "belongs to another user");
  // Mode 0755 passes with others_may_read (0755 & 0022 is 0) but not without it (0755 & 0077 is
  // 0055).
  const mode_t refused = others_may_read ? (S_IWGRP | S_IWOTH) : (S_IRWXG | S_IRWXO);
  if ((info.st_mode & refused) != 0) throw failure(folder, "is open to other users");
}

std::filesystem::path instance_runtime_folder(std::string_view identifier) {
  std::filesystem::path base;
  std::string name(identifier);
  // A relative path counts as unset. An absolute one that fails the check throws; there is no
  // fallback to the cache folder then.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    base = runtime;
    check_private_folder(base, true);
  } else {
    // Not the shared temp folder: another user could create our folder there first and so keep
    // the program from starting. The user's own cache folder belongs to nobody else.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
      base = cache;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
      base = std::filesystem::path(home) / ".cache";
    else
      throw std::runtime_error("neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME names a folder");
    base /= name;
    std::error_code failed;
    std::filesystem::create_directories(base, failed);
    if (failed) throw failure(base, "cannot be created: " + failed.message());
    name = "instance";
  }
  const auto folder = base / name;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw failure(folder, std::string("cannot be created: ") + std::strerror(errno));
  check_private_folder(folder, false);
  return folder;
}

}  // namespace lumivox::shell
