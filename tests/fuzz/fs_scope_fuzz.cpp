// Any path the page may name, against the real table's file scope over a folder tree with links
// that lead inside, outside, nowhere and round in circles. A path the scope accepts must lead,
// once the system follows every link on it, to one of the application's folders or a direct
// child of one.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app_config.hpp"
#include "shell/core/permissions.hpp"
#include "shell/services/fs/fs_scope.hpp"

namespace {

using namespace lumivox::shell;
namespace fs = std::filesystem;

struct tree {
  fs::path root;
  app_paths folders;
  std::unique_ptr<fs_scope> scope;
  std::vector<fs::path> real_folders;
};

std::optional<fs::path> real_path(const fs::path& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return fs::path(resolved);
}

const tree& the_tree() {
  static const tree made = [] {
    std::string pattern = (fs::temp_directory_path() / "lumivox-fs-scope-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    tree t;
    t.root = pattern;
    static const fs::path removed_at_exit = t.root;
    std::atexit([] { fs::remove_all(removed_at_exit); });
    const std::string id(lumivox::config::identifier);
    const auto data = t.root / "data" / id;
    t.folders = {t.root / "config" / id, data, data, t.root / "cache" / id, data / "logs"};
    for (const auto& folder : {t.folders.config, t.folders.log, t.root / "real-cache" / id,
                               t.root / "outside" / "folder", data / "sub" / "deep"})
      fs::create_directories(folder);
    fs::create_directory_symlink("real-cache", t.root / "cache");
    std::ofstream(t.root / "outside" / "secret") << "secret";
    std::ofstream(data / "notes.txt") << "notes";
    const std::pair<const char*, fs::path> links[] = {
        {"out", "../../outside"},
        {"secret", t.root / "outside" / "secret"},
        {"inner", "sub"},
        {"deeper", "sub/deep"},
        {"loop", "loop"},
        {"dangling", "../../outside/missing"},
        {"up", ".."},
        {"self", "."},
        {"top", "/"},
        {"notes-link", "notes.txt"},
        {"chain", "out"},
    };
    for (const auto& [name, target] : links) fs::create_symlink(target, data / name);
    fs::create_symlink("..", t.folders.log / "back");
    fs::create_symlink("../../outside/secret", t.folders.log / "secret");
    fs::create_symlink("../../data/" + id + "/notes.txt", t.folders.config / "notes");
    fs::create_symlink("../../data/" + id + "/sub", t.folders.config / "sub");
    const auto table = permission_table::parse(lumivox::config::permissions_json);
    t.scope = std::make_unique<fs_scope>(table.fs_scope(), t.folders, nullptr);
    for (const auto& folder :
         {t.folders.config, t.folders.data, t.folders.local_data, t.folders.cache, t.folders.log})
      t.real_folders.push_back(*real_path(folder));
    return t;
  }();
  return made;
}

// Where the system takes `path`: every link followed, a missing tail kept as written (a write
// creates it there). Nothing when the links loop.
std::optional<fs::path> where_it_leads(fs::path path) {
  fs::path missing;
  for (int links = 0; links < 64;) {
    if (const auto found = real_path(path))
      return missing.empty() ? *found : (*found / missing).lexically_normal();
    if (errno == ELOOP) return std::nullopt;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
      const auto target = fs::read_symlink(path, error);
      path = target.is_absolute() ? target : path.parent_path() / target;
      ++links;
      continue;
    }
    if (!path.has_relative_path()) return missing.empty() ? path : "/" / missing;
    missing = missing.empty() ? path.filename() : path.filename() / missing;
    path = path.parent_path();
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& t = the_tree();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!text.starts_with('/')) text = t.root.string() + "/" + text;
  const auto path = page_path(text);
  if (!path || !t.scope->allows(*path)) return 0;
  const auto target = where_it_leads(*path);
  if (!target) return 0;  // opening it fails on the loop, inside or out
  for (const auto& folder : t.real_folders)
    if (*target == folder || target->parent_path() == folder) return 0;
  std::abort();
}
