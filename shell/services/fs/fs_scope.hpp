#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app_paths.hpp"
#include "shell/core/permissions.hpp"
#include "shell/services/dialog/picked_paths.hpp"

namespace lumivox::shell {

// Which paths the file commands may use: the table's entries with the folder variables ($APPDATA
// and the like) replaced by the application's folders, minus the deny entries, plus the paths
// picked in a dialog during this run. "*" matches within one path component only, so "$APPDATA/*"
// reaches the folder's direct children and nothing deeper.
class fs_scope {
 public:
  // Throws std::runtime_error for an entry naming an unknown folder variable (a build defect).
  fs_scope(const permission_table::scope& table, const app_paths& folders,
           std::shared_ptr<const picked_paths> picked);

  // `path` as made by page_path().
  bool allows(const std::filesystem::path& path) const;

 private:
  struct component {
    std::string text;
    bool literal;  // a folder variable's own component, compared exactly
  };
  using pattern = std::vector<component>;

  static pattern compile(std::string_view entry, const app_paths& folders);
  static bool matches(const pattern& entry, const std::filesystem::path& path);

  std::vector<pattern> allow_;
  std::vector<pattern> deny_;
  std::shared_ptr<const picked_paths> picked_;
};

// The page's path in normal form, or nothing when it must be refused as it stands: empty,
// relative, holding a NUL, or with a ".." component.
std::optional<std::filesystem::path> page_path(std::string_view text);

std::string forbidden_path(std::string_view path);

}  // namespace lumivox::shell
