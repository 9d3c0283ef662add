/*
 * Serves the page's file commands in two stages. The calling thread checks the arguments and the
 * path, so a refused call never reaches the disk; then a job posted to the one serial worker does
 * the file work and answers through `done`. Writes in parts are kept in a map from id to
 * streamed_write that the jobs alone use, so it needs no lock. The scope is consulted once, when
 * such a write starts; the later commands name it by id and carry no path. Calls must therefore
 * come as start, parts in order, then finish or cancel.
 */
#include "fs_service.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>

#include "shell/core/serial_worker.hpp"
#include "streamed_write.hpp"
#include "whole_file.hpp"

namespace lumivox::shell {

namespace {

// The cap of a read whose caller names none.
constexpr std::uint64_t default_read_limit = 256ull * 1024 * 1024;

// A missing maxBytes means the default, but a present one of the wrong kind (negative, fractional,
// a string) throws rather than falling back. 0 is accepted and lets only an empty file through.
std::uint64_t read_limit(const request& call) {
  const auto& args = call.args();
  const auto found = args.find("maxBytes");
  if (found == args.end()) return default_read_limit;
  if (!found->is_number_unsigned())
    throw std::invalid_argument(
        argument_error(call.command, "maxBytes", "expected a whole number of bytes"));
  return found->get<std::uint64_t>();
}

// Checks the form of the id only. Whether a write with that id exists is decided in the posted
// job, because the map belongs to the worker.
std::uint64_t write_id(const request& call) {
  const auto& args = call.args();
  const auto found = args.find("id");
  if (found == args.end() || !found->is_number_unsigned())
    throw std::invalid_argument(argument_error(call.command, "id", "expected a write's id"));
  return found->get<std::uint64_t>();
}

std::string unknown_write(std::uint64_t id) {
  return "no file write in progress with id " + std::to_string(id);
}

class fs_service {
 public:
  explicit fs_service(std::shared_ptr<const fs_scope> scope) : scope_(std::move(scope)) {}

  void read(const std::shared_ptr<request>& call, reply done) {
    const auto path = checked_path(*call);
    // A malformed path and one outside the scope get the same answer. The text is taken from the
    // arguments again because checked_path() returns nothing on refusal.
    if (!path) return done(answer::error(forbidden_path(string_argument(*call, "path"))));
    // read_limit() runs while the captures are made, on the calling thread, so a bad maxBytes
    // throws out of read() and is not caught by the job's handler.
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
    // The job holds `call` because the body is not copied: the request has to live until
    // write_whole_file() has used its bytes.
    worker_.post([call, path = *path, done = std::move(done)] {
      try {
        write_whole_file(path, call->body);
        done(answer::null());
      } catch (const std::exception& error) {
        done(answer::error(error.what()));
      }
    });
  }

  // A file written in parts: started, given its parts in order, then finished (it replaces the
  // target) or cancelled. A failing part ends the write and removes what it had written.
  void start_write(const std::shared_ptr<request>& call, reply done) {
    const auto path = checked_path(*call);
    if (!path) return done(answer::error(forbidden_path(string_argument(*call, "path"))));
    worker_.post([this, path = *path, done = std::move(done)] {
      try {
        // The file is made before an id is taken, so a failed start uses up no number: if the
        // first start fails and the second succeeds, the second gets id 1.
        auto file = std::make_unique<streamed_write>(path);
        const auto id = ++last_write_;
        writes_.emplace(id, std::move(file));
        done(answer::json(id));
      } catch (const std::exception& error) {
        done(answer::error(error.what()));
      }
    });
  }

  void write_part(const std::shared_ptr<request>& call, reply done) {
    const auto id = write_id(*call);
    if (!call->raw_body)
      throw std::invalid_argument(
          argument_error(call->command, "data", "expected the part's bytes as the request body"));
    worker_.post([this, call, id, done = std::move(done)] {
      // Looked up inside the job, once everything posted earlier has run, so a part sent right
      // after another one finds the map as that one left it.
      const auto found = writes_.find(id);
      if (found == writes_.end()) return done(answer::error(unknown_write(id)));
      try {
        found->second->append(call->body);
        done(answer::null());
      } catch (const std::exception& error) {
        // Erasing destroys the streamed_write, which removes its temporary file. Later parts and a
        // finish with this id then get the unknown-write error, so a file with a missing part
        // can't replace the target.
        writes_.erase(found);
        done(answer::error(error.what()));
      }
    });
  }

  void finish_write(const std::shared_ptr<request>& call, reply done) {
    const auto id = write_id(*call);
    worker_.post([this, id, done = std::move(done)] {
      const auto found = writes_.find(id);
      if (found == writes_.end()) return done(answer::error(unknown_write(id)));
      // Taken out of the map before the commit, so the id is spent whether or not the commit
      // succeeds. If it fails before the rename, `file` removes the temporary file when the job
      // ends.
      const auto file = std::move(found->second);
      writes_.erase(found);
      try {
        file->commit();
        done(answer::null());
      } catch (const std::exception& error) {
        done(answer::error(error.what()));
      }
    });
  }

  void cancel_write(const std::shared_ptr<request>& call, reply done) {
    const auto id = write_id(*call);
    worker_.post([this, id, done = std::move(done)] {
      // Erasing an unknown id does nothing, so cancelling twice, or after a finish or a failed
      // part, also answers null.
      writes_.erase(id);
      done(answer::null());
    });
  }

 private:
  // Gives the normalised path that the job will open, or nothing on refusal. page_path() has to
  // come first, since the scope expects paths in the form it makes.
  std::optional<std::filesystem::path> checked_path(const request& call) const {
    auto path = page_path(string_argument(call, "path"));
    if (!path || !scope_->allows(*path)) return std::nullopt;
    return path;
  }

  std::shared_ptr<const fs_scope> scope_;
  // Touched only on the worker.
  std::map<std::uint64_t, std::unique_ptr<streamed_write>> writes_;
  std::uint64_t last_write_ = 0;
  // Last, so that it stops before what its work uses goes away.
  serial_worker worker_{"fs"};
};

}  // namespace

void register_fs_service(dispatcher& bridge, std::shared_ptr<const fs_scope> scope) {
  // All handlers share this one service, because an id given by start_write must be found by the
  // other commands. Their copies of the pointer keep it alive.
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
  // Turns a method of fs_service into a handler that holds its own share of the service.
  const auto command =
      [service](void (fs_service::*method)(const std::shared_ptr<request>&, reply)) {
        return [service, method](const std::shared_ptr<request>& call, reply done) {
          (service.get()->*method)(call, std::move(done));
        };
      };
  bridge.add_service_command("plugin:fs|start_write", command(&fs_service::start_write));
  bridge.add_service_command("plugin:fs|write_part", command(&fs_service::write_part));
  bridge.add_service_command("plugin:fs|finish_write", command(&fs_service::finish_write));
  bridge.add_service_command("plugin:fs|cancel_write", command(&fs_service::cancel_write));
}

}  // namespace lumivox::shell
