/*
 * Keeps picked paths in a mutex-guarded set, normalising on both insert and lookup so that
 * different spellings of one path compare equal.
 */
#include "picked_paths.hpp"

namespace lumivox::shell {

std::filesystem::path normal_absolute(const std::filesystem::path& path) {
  auto normal = path.lexically_normal();
  // "/a/b/" has an empty file name, so its parent "/a/b" is taken; the root is left alone.
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

void picked_paths::add(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(normal_absolute(path));
}

bool picked_paths::contains(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  return paths_.contains(normal_absolute(path));
}

}  // namespace lumivox::shell
