/*
 * Decides whether a service command from the page may run. parse() builds the table from JSON,
 * turning each group and command into one full name; check() then requires that name, a local page
 * and a matching window label, and gives the same refusal text whichever of them fails.
 */
#include "permissions.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace lumivox::shell {

namespace {

// Both lists must be present, even if empty: at() throws for a missing one, and parse() reports
// that as a malformed table.
permission_table::scope parse_scope(const nlohmann::json& node, const char* key) {
  permission_table::scope result;
  for (const auto& entry : node.at("allow"))
    result.allow.push_back(entry.at(key).get<std::string>());
  for (const auto& entry : node.at("deny")) result.deny.push_back(entry.at(key).get<std::string>());
  return result;
}

}  // namespace

permission_table permission_table::parse(std::string_view json_text) {
  try {
    const auto root = nlohmann::json::parse(json_text);
    permission_table table;
    for (const auto& pattern : root.at("windows")) table.window_patterns_.push_back(pattern);
    // The group window with the command close is stored as plugin:window|close, the form in which
    // calls name it.
    for (const auto& [group, commands] : root.at("allowed").items())
      for (const auto& command : commands)
        table.granted_.insert("plugin:" + group + "|" + command.get<std::string>());
    const auto& scopes = root.at("scopes");
    table.fs_ = parse_scope(scopes.at("fs"), "path");
    table.opener_ = parse_scope(scopes.at("opener"), "url");
    return table;
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(std::string("malformed permission table: ") + error.what());
  }
}

bool permission_table::grants(std::string_view full_name) const {
  return granted_.find(full_name) != granted_.end();
}

std::optional<std::string> permission_table::check(const request& call) const {
  if (!grants(call.command) || !call.from_local_page) return acl_refusal(call.command);
  for (const auto& pattern : window_patterns_)
    if (glob_match(pattern, call.window_label)) return std::nullopt;
  return acl_refusal(call.command);
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion on hostile input.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first takes nothing; a later mismatch comes back to it and lets it take one
      // character more. For ma*n on main, n fails against i, so the star takes i and n then
      // matches.
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace lumivox::shell
