#include "fs_service.hpp"

#include <cstdint>
#include <stdexcept>

#include "shell/core/serial_worker.hpp"
#include "whole_file.hpp"

namespace lumivox::shell {

namespace {

// The cap of a read whose caller names none.
constexpr std::uint64_t default_read_limit = 256ull * 1024 * 1024;

std::uint64_t read_limit(const request& call) {
  const auto& args = call.args();
  const auto found = args.find("maxBytes");
  if (found == args.end()) return default_read_limit;
  if (!found->is_number_unsigned())
    throw std::invalid_argument(
        argument_error(call.command, "maxBytes", "expected a whole number of bytes"));
  return found->get<std::uint64_t>();
}

class fs_service {
 public:
  explicit fs_service(std::shared_ptr<const fs_scope> scope) : scope_(std::move(scope)) {}

  void read(const std::shared_ptr<request>& call, reply done) {
    const auto path = checked_path(*call);
    if (!path) return done(answer::error(forbidden_path(string_argument(*call, "path"))));
    worker_.post([path = *path, limit = read_limit(*call), done = std::move(done)] {
      try {
        done(answer::bytes(read_whole_file(path, limit)));
      } catch (const std::exception& error) {
        done(answer::error(error.what()));
      }
    });
  }

  void write(const std::shared_ptr<request>& call, reply done) {
    const auto path = checked_path(*call);
    if (!path) return done(answer::error(forbidden_path(string_argument(*call, "path"))));
    if (!call->raw_body)
      throw std::invalid_argument(
          argument_error(call->command, "data", "expected the file's bytes as the request body"));
    worker_.post([call, path = *path, done = std::move(done)] {
      try {
        write_whole_file(path, call->body);
        done(answer::null());
      } catch (const std::exception& error) {
        done(answer::error(error.what()));
      }
    });
  }

 private:
  std::optional<std::filesystem::path> checked_path(const request& call) const {
    auto path = page_path(string_argument(call, "path"));
    if (!path || !scope_->allows(*path)) return std::nullopt;
    return path;
  }

  std::shared_ptr<const fs_scope> scope_;
  serial_worker worker_{"fs"};
};

}  // namespace

void register_fs_service(dispatcher& bridge, std::shared_ptr<const fs_scope> scope) {
  auto service = std::make_shared<fs_service>(std::move(scope));
  const auto reader = [service](const std::shared_ptr<request>& call, reply done) {
    service->read(call, std::move(done));
  };
  const auto writer = [service](const std::shared_ptr<request>& call, reply done) {
    service->write(call, std::move(done));
  };
  bridge.add_service_command("plugin:fs|read_file", reader);
  bridge.add_service_command("plugin:fs|read_text_file", reader);
  bridge.add_service_command("plugin:fs|write_file", writer);
  bridge.add_service_command("plugin:fs|write_text_file", writer);
}

}  // namespace lumivox::shell
