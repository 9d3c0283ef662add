#pragma once

#include <filesystem>
#include <mutex>
#include <set>

namespace lumivox::shell {

// Paths the user picked in an open or save dialog during this run. The file commands accept
// them besides the permission table's folders; the set lives in memory only.
class picked_paths {
 public:
  void add(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> paths_;
};

// The lexically normal form of an absolute path, without a trailing separator.
std::filesystem::path normal_absolute(const std::filesystem::path& path);

}  // namespace lumivox::shell
