/*
 * Decides whether the page may touch a file, from allow and deny patterns and the paths the user
 * picked. Table entries are compiled into lists of path components, which are compared one to one
 * with a path's own. A path that matches as written must also match where its symbolic links lead,
 * against patterns rebuilt with the application folders resolved likewise. Text from the page is
 * expected to be turned into a normal absolute path first, since matching does no normalising.
 */
#include "fs_scope.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace lumivox::shell {

fs_scope::fs_scope(const permission_table::scope& table, const app_paths& folders,
                   std::shared_ptr<const picked_paths> picked)
    : table_(table),
      folders_(folders),
      written_(compile(table, folders)),
      picked_(std::move(picked)) {}

fs_scope::patterns fs_scope::compile(const permission_table::scope& table,
                                     const app_paths& folders) {
  patterns result;
  for (const auto& entry : table.allow) result.allow.push_back(compile(entry, folders));
  for (const auto& entry : table.deny) result.deny.push_back(compile(entry, folders));
  return result;
}

fs_scope::pattern fs_scope::compile(std::string_view entry, const app_paths& folders) {
  const std::pair<std::string_view, const std::filesystem::path*> variables[] = {
      {"$APPCONFIG", &folders.config},
      {"$APPDATA", &folders.data},
      {"$APPLOCALDATA", &folders.local_data},
      {"$APPCACHE", &folders.cache},
      {"$APPLOG", &folders.log}};
  pattern result;
  std::string_view rest = entry;
  if (entry.starts_with('$')) {
    const auto end = entry.find('/');
    const auto name = entry.substr(0, end);
    const std::filesystem::path* folder = nullptr;
    for (const auto& [variable, path] : variables)
      if (variable == name) folder = path;
    if (!folder)
      throw std::runtime_error("unknown folder variable in the file scope: " + std::string(name));
    // The folder's own name is literal text, even when it holds "*" or "?".
    for (const auto& part : normal_absolute(*folder)) result.push_back({part.native(), true});
    rest = end == std::string_view::npos ? std::string_view{} : entry.substr(end + 1);
  }
  for (const auto& part : std::filesystem::path(rest)) {
    if (part.empty()) continue;
    result.push_back({part.native(), part == "/"});
  }
  return result;
}

// Both sides must have the same number of components, so the entry above matches
// "/home/u/data/a.txt" but not "/home/u/data/x/a.txt".
bool fs_scope::matches(const pattern& entry, const std::filesystem::path& path) {
  std::size_t index = 0;
  for (const auto& part : path) {
    if (index == entry.size()) return false;
    const auto& want = entry[index++];
    if (want.literal ? want.text != part.native() : !glob_match(want.text, part.native()))
      return false;
  }
  return index == entry.size();
}

// Deny entries are tried first, so one that matches wins over any allow entry.
bool fs_scope::patterns::match(const std::filesystem::path& path) const {
  for (const auto& entry : deny)
    if (matches(entry, path)) return false;
  for (const auto& entry : allow)
    if (matches(entry, path)) return true;
  return false;
}

namespace {

// Where `path` leads with every link on it followed, as the system would: a missing tail stays
// as written, since a write creates it there. Nothing when the links loop or cannot be read.
std::optional<std::filesystem::path> where_it_leads(const std::filesystem::path& path) {
  constexpr int most_links = 40;  // the system's own limit
  std::filesystem::path done = "/";
  // Used as a stack with the next component at the back, so that a link's target can be pushed in
  // front of what is left.
  std::vector<std::filesystem::path> rest(path.begin(), path.end());
  std::reverse(rest.begin(), rest.end());
  int links = 0;
  while (!rest.empty()) {
    const auto part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == "/" || part == ".") continue;
    if (part == "..") {
      // The part already walked holds no links, so its written parent is also its real one.
      done = done.parent_path();
      continue;
    }
    auto next = done / part;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(next, error);
    if (status.type() == std::filesystem::file_type::symlink) {
      if (++links > most_links) return std::nullopt;
      const auto target = std::filesystem::read_symlink(next, error);
      if (error) return std::nullopt;
      // A relative target continues from the link's own folder. If "/a/l" points to "../b", then
      // "/a/l/x" leads to "/b/x".
      if (target.is_absolute()) done = "/";
      for (auto step = target.end(); step != target.begin();) rest.push_back(*--step);
      continue;
    }
    // A missing component is fine, but one that cannot be examined, for instance for lack of
    // permission, leaves the destination unknown.
    if (error && status.type() != std::filesystem::file_type::not_found) return std::nullopt;
    done = std::move(next);
  }
  return done;
}

}  // namespace

// Rebuilt on each call, so a change in the folders' links is noticed. A folder that cannot be
// resolved keeps its written path.
fs_scope::patterns fs_scope::resolved_patterns() const {
  auto folders = folders_;
  for (auto* folder :
       {&folders.config, &folders.data, &folders.local_data, &folders.cache, &folders.log})
    if (const auto target = where_it_leads(*folder)) *folder = *target;
  return compile(table_, folders);
}

bool fs_scope::allows(const std::filesystem::path& path) const {
  if (written_.match(path)) {
    const auto target = where_it_leads(path);
    // If the data folder is a link to "/mnt/d", a file in it leads to "/mnt/d/a.txt", which the
    // written patterns would miss but the resolved ones match. The rebuild is skipped when no link
    // changed the path.
    if (target && (*target == path || resolved_patterns().match(*target))) return true;
  }
  // A written deny entry also overrules a path the user picked.
  for (const auto& entry : written_.deny)
    if (matches(entry, path)) return false;
  return picked_ && picked_->contains(path);
}

// ".." is refused before normalising, which would fold it away unseen. Harmless variants are
// accepted: "/a//./b/" becomes "/a/b". A NUL is refused because system calls would end the name
// there.
std::optional<std::filesystem::path> page_path(std::string_view text) {
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  const std::filesystem::path path(text);
  for (const auto& part : path)
    if (part == "..") return std::nullopt;
  return normal_absolute(path);
}

std::string forbidden_path(std::string_view path) { return "forbidden path: " + std::string(path); }

}  // namespace lumivox::shell
