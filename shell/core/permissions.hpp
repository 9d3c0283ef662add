#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "invoke.hpp"

namespace lumivox::shell {

// The built-in table of service commands, paths and URLs the page may use. Read-only after
// start-up; everything it does not grant is refused.
class permission_table {
 public:
  struct scope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
  };

  // Throws std::runtime_error on a malformed table (a build defect).
  static permission_table parse(std::string_view json_text);

  // The refusal text for a service command, or nothing when it may run.
  std::optional<std::string> check(const request& call) const;

  bool grants(std::string_view full_name) const;
  const std::set<std::string, std::less<>>& granted_commands() const { return granted_; }
  const scope& fs_scope() const { return fs_; }
  const scope& opener_scope() const { return opener_; }

 private:
  std::set<std::string, std::less<>> granted_;
  std::vector<std::string> window_patterns_;
  scope fs_;
  scope opener_;
};

// Glob with "*" (any run of characters) and "?" (one character), nothing else.
bool glob_match(std::string_view pattern, std::string_view text);

std::string acl_refusal(std::string_view command);

}  // namespace lumivox::shell
