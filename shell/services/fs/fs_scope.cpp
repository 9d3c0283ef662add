#include "fs_scope.hpp"

#include <stdexcept>
#include <utility>

namespace lumivox::shell {

fs_scope::fs_scope(const permission_table::scope& table, const app_paths& folders,
                   std::shared_ptr<const picked_paths> picked)
    : picked_(std::move(picked)) {
  for (const auto& entry : table.allow) allow_.push_back(compile(entry, folders));
  for (const auto& entry : table.deny) deny_.push_back(compile(entry, folders));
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

bool fs_scope::allows(const std::filesystem::path& path) const {
  for (const auto& entry : deny_)
    if (matches(entry, path)) return false;
  for (const auto& entry : allow_)
    if (matches(entry, path)) return true;
  return picked_ && picked_->contains(path);
}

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
