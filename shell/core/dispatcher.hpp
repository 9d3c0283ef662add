#pragma once

#include <map>
#include <memory>
#include <string>

#include "invoke.hpp"
#include "permissions.hpp"

namespace lumivox::shell {

// The one entry point for every page command, whatever the transport. Service commands pass the
// permission table first; own commands (outside the table) go to their handlers or to the host's
// fallback handler. Registration happens before the first call; dispatch is then thread-safe.
class dispatcher {
 public:
  // The host's handler for own commands: answers and returns true, or returns false untouched.
  using own_fallback = std::function<bool(const std::shared_ptr<request>&, reply&)>;

  explicit dispatcher(std::shared_ptr<const permission_table> permissions);

  void add_service_command(std::string full_name, command_handler handler);
  void add_own_command(std::string name, command_handler handler);
  void set_own_fallback(own_fallback handler);

  void dispatch(std::shared_ptr<request> call, reply done) const;

  const permission_table& permissions() const { return *permissions_; }

 private:
  std::shared_ptr<const permission_table> permissions_;
  std::map<std::string, command_handler, std::less<>> services_;
  std::map<std::string, command_handler, std::less<>> own_;
  own_fallback fallback_;
};

bool is_service_command(std::string_view name);

}  // namespace lumivox::shell
