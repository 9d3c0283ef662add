/*
 * Answers the page's load, execute, select and close commands for its SQL database. Arguments are
 * read on the calling thread, then a task is posted to the database's worker, which does the work
 * and sends the reply. The map of databases is shared between calls under a mutex, while the
 * connections are touched only by worker tasks. Closing keeps the map entry, so a later load can
 * open the same database again.
 */
#include "sql_service.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "database.hpp"

namespace lumivox::shell {

namespace {

// The databases a page has loaded, by connection string. Only "sqlite:data.db" can be loaded, so
// a page can never make the service open a path of its choosing.
class sql_service {
 public:
  sql_service(std::filesystem::path data_folder, std::vector<migration> migrations)
      : data_folder_(std::move(data_folder)), migrations_(std::move(migrations)) {}

  void load(const std::shared_ptr<request>& call, reply& done) {
    const auto name = string_argument(*call, "db");
    if (name != data_db_connection)
      return done(answer::error("database " + name + " cannot be loaded: only " +
                                std::string(data_db_connection) + " is available"));
    auto* target = data_db();
    // The reply moves into the task only after the name has been accepted. Loading a database that
    // is already open succeeds as well and answers the same name.
    target->post([target, name, done = std::move(done)] {
      respond(done, [&] {
        target->load();
        return answer::json(name);
      });
    });
  }

  void execute(const std::shared_ptr<request>& call, reply& done) {
    // Query and values are taken out of the call before on_database() takes the reply, so a bad
    // argument can still be answered by the handler. The task then owns both, as it may run after
    // this function has returned.
    auto query = string_argument(*call, "query");
    auto values = values_argument(*call);
    on_database(*call, done,
                [query = std::move(query), values = std::move(values)](sql::database& target) {
                  return answer::json(target.execute(query, values));
                });
  }

  void select(const std::shared_ptr<request>& call, reply& done) {
    auto query = string_argument(*call, "query");
    auto values = values_argument(*call);
    on_database(*call, done,
                [query = std::move(query), values = std::move(values)](sql::database& target) {
                  return target.select(query, values);
                });
  }

  void open_at_once() {
    auto* target = data_db();
    // The page's load goes to the same worker and so waits behind this task. If this fails the
    // connection stays unset, and that load starts from the beginning.
    target->post([target] {
      try {
        target->load();
      } catch (const std::exception&) {
        // The page's load tries again and reports what fails.
      }
    });
  }

  // Closes the named database, or every one when no name is given; answers true.
  void close(const std::shared_ptr<request>& call, reply& done) {
    const auto& args = call->args();
    std::vector<sql::database*> targets;
    {
      // Held only while the targets are gathered. The pointers stay valid afterwards because
      // entries are not erased from the map.
      std::lock_guard lock(mutex_);
      if (const auto given = args.find("db"); given != args.end() && !given->is_null()) {
        const auto name = string_argument(*call, "db");
        const auto found = databases_.find(name);
        if (found == databases_.end())
          return done(answer::error("database " + name + " not loaded"));
        targets.push_back(found->second.get());
      } else {
        for (const auto& [_, entry] : databases_) targets.push_back(entry.get());
      }
    }
    // Without targets no task would run to send the answer, so it is sent here.
    if (targets.empty()) return done(answer::json(true));
    // Each worker closes its own connection; the last one to finish answers.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(targets.size());
    auto shared_done = std::make_shared<reply>(std::move(done));
    for (auto* target : targets)
      target->post([target, remaining, shared_done] {
        // fetch_sub returns the count before the subtraction: with two targets the first to finish
        // sees 2 and stays silent, the second sees 1 and answers.
        target->close();
        if (remaining->fetch_sub(1) == 1) (*shared_done)(answer::json(true));
      });
  }

 private:
  // Creates the entry on first use and returns the same object from then on. No file is opened
  // here; that happens in database::load() on the worker.
  sql::database* data_db() {
    const std::string name(data_db_connection);
    std::lock_guard lock(mutex_);
    auto& entry = databases_[name];
    if (!entry)
      entry = std::make_unique<sql::database>(name, data_folder_ / "data.db", migrations_);
    return entry.get();
  }

  // Turns an exception from the work into an error answer. The reply is called outside the try, so
  // an exception thrown by the reply itself does not lead to a second answer.
  template <typename work>
  static void respond(const reply& done, work&& run) {
    answer result;
    try {
      result = run();
    } catch (const std::exception& error) {
      result = answer::error(error.what());
    }
    done(std::move(result));
  }

  // Finding an entry means only that the database object exists. After a close, or a load that
  // failed, the task still runs and the database itself reports that it is not loaded.
  template <typename work>
  void on_database(const request& call, reply& done, work run) {
    const auto name = string_argument(call, "db");
    std::lock_guard lock(mutex_);
    const auto found = databases_.find(name);
    if (found == databases_.end()) return done(answer::error("database " + name + " not loaded"));
    // The task calls run through a const capture, so the work passed in must be callable without
    // changing its own state.
    auto* target = found->second.get();
    // Posted while the caller still holds its turn: calls run in the order they arrived.
    target->post([target, done = std::move(done), run = std::move(run)] {
      respond(done, [&] { return run(*target); });
    });
  }

  // The parameter list; an absent or null list binds nothing.
  static nlohmann::json values_argument(const request& call) {
    const auto& args = call.args();
    const auto found = args.find("values");
    if (found == args.end() || found->is_null()) return nlohmann::json::array();
    if (!found->is_array())
      throw std::invalid_argument(argument_error(call.command, "values", "expected a list"));
    // Returns a copy, so the list does not depend on the request staying alive.
    return *found;
  }

  std::filesystem::path data_folder_;
  std::vector<migration> migrations_;
  // Guards databases_ alone; each database looks after its own connection.
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<sql::database>, std::less<>> databases_;
};

}  // namespace

void register_sql_service(dispatcher& bridge, const app_paths& paths,
                          std::vector<migration> migrations, sql_open open) {
  auto service = std::make_shared<sql_service>(paths.data, std::move(migrations));
  // Comes before the commands are registered, so the early opening is the first task in the
  // worker's queue.
  if (open == sql_open::at_once) service->open_at_once();
  using method = void (sql_service::*)(const std::shared_ptr<request>&, reply&);
  // Argument errors are thrown before the reply is handed to a worker; answer them here.
  const auto handler = [service](method run) -> command_handler {
    // Each handler holds a share of the service, which keeps the databases alive as long as a
    // command can still be called.
    return [service, run](const std::shared_ptr<request>& call, reply done) {
      try {
        (service.get()->*run)(call, done);
      } catch (const std::exception& error) {
        // A method may already have moved the reply into a task; the test avoids calling an empty
        // one.
        if (done) done(answer::error(error.what()));
      }
    };
  };
  bridge.add_service_command("plugin:sql|load", handler(&sql_service::load));
  bridge.add_service_command("plugin:sql|execute", handler(&sql_service::execute));
  bridge.add_service_command("plugin:sql|select", handler(&sql_service::select));
  bridge.add_service_command("plugin:sql|close", handler(&sql_service::close));
}

}  // namespace lumivox::shell
