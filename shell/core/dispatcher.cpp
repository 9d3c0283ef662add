#include "dispatcher.hpp"

#include <atomic>
#include <exception>

namespace lumivox::shell {

bool is_service_command(std::string_view name) { return name.starts_with("plugin:"); }

dispatcher::dispatcher(std::shared_ptr<const permission_table> permissions)
    : permissions_(std::move(permissions)) {}

void dispatcher::add_service_command(std::string full_name, command_handler handler) {
  services_.insert_or_assign(std::move(full_name), std::move(handler));
}

void dispatcher::add_own_command(std::string name, command_handler handler) {
  own_.insert_or_assign(std::move(name), std::move(handler));
}

void dispatcher::set_own_fallback(own_fallback handler) { fallback_ = std::move(handler); }

void dispatcher::dispatch(std::shared_ptr<request> call, reply answer_page) const {
  // Exactly one answer per call, even when a handler throws after answering.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  reply done = [answered, answer_page = std::move(answer_page)](answer result) {
    if (!answered->exchange(true)) answer_page(std::move(result));
  };
  try {
    if (is_service_command(call->command)) {
      if (auto refusal = permissions_->check(*call)) return done(answer::error(*refusal));
      const auto found = services_.find(call->command);
      // Granted by the table but never sent by this page: say so plainly.
      if (found == services_.end())
        return done(answer::error("Command " + call->command + " is not supported"));
      return found->second(call, done);
    }
    if (const auto found = own_.find(call->command); found != own_.end())
      return found->second(call, done);
    if (fallback_ && fallback_(call, done)) return;
    done(answer::error("command " + call->command + " not found"));
  } catch (const std::exception& error) {
    // Handlers that throw before replying (bad arguments, mostly) still answer exactly once.
    done(answer::error(error.what()));
  }
}

}  // namespace lumivox::shell
