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

  // `path` as made by page_path(). Where the path leads once its links are followed must be in
  // the scope too, or a link in an application folder would reach any file.
  bool allows(const std::filesystem::path& path) const;

 private:
  struct component {
    std::string text;
    bool literal;  // a folder variable's own component, compared exactly
  };
  using pattern = std::vector<component>;

  struct patterns {
    std::vector<pattern> allow;
    std::vector<pattern> deny;
    bool match(const std::filesystem::path& path) const;
  };

  static patterns compile(const permission_table::scope& table, const app_paths& folders);
  static pattern compile(std::string_view entry, const app_paths& folders);
  static bool matches(const pattern& entry, const std::filesystem::path& path);
  // The table with each folder where its links lead, for the paths that links lead to.
  patterns resolved_patterns() const;

  permission_table::scope table_;
  app_paths folders_;
  patterns written_;
  std::shared_ptr<const picked_paths> picked_;
};

// The page's path in normal form, or nothing when it must be refused as it stands: empty,
// relative, holding a NUL, or with a ".." component.
std::optional<std::filesystem::path> page_path(std::string_view text);

std::string forbidden_path(std::string_view path);

}  // namespace lumivox::shell
