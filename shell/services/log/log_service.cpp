/*
 * Queues formatted lines from any thread and lets one writer thread put them on the console and in
 * the file. write() formats on the caller's thread and adds to the queue under queue_mutex_;
 * run_writer() takes lines off one by one and does the output with the mutex released. One
 * condition variable serves the writer, callers waiting for room and flush(), which is why changes
 * wake all waiters.
 */
#include "log_service.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace lumivox::shell {

std::string_view log_level_name(log_level level) {
  switch (level) {
    case log_level::error:
      return "ERROR";
    case log_level::warn:
      return "WARN";
    case log_level::info:
      return "INFO";
    case log_level::debug:
      return "DEBUG";
    // Leaves the switch so that a value outside the enum also gets a name.
    case log_level::trace:
      break;
  }
  return "TRACE";
}

namespace {

// How often the writer retries a standard output that had no room.
constexpr auto console_retry = std::chrono::milliseconds(50);

}  // namespace

log_service::log_service(settings options)
    : options_(std::move(options)), console_(options_.console, options_.console_limit) {
  std::error_code error;
  std::filesystem::create_directories(options_.folder, error);
  if (error)
    throw std::runtime_error("cannot create the log folder " + options_.folder.string() + ": " +
                             error.message());
  open_file();
  // A file left full by an earlier run is dropped at once. This must happen before the thread
  // starts, as the file is the writer's from then on.
  if (tracked_size_ >= options_.size_limit) start_anew();
  writer_ = std::thread([this] { run_writer(); });
}

log_service::~log_service() {
  {
    // The writer looks at stopping_ only when the queue is empty, so the join below waits until
    // the remaining lines are written.
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  writer_.join();
}

void log_service::open_file() {
  const auto path = file_path();
  file_.reset(std::fopen(path.c_str(), "ab"));
  if (!file_)
    throw std::runtime_error("cannot open the log file " + path.string() + ": " +
                             std::strerror(errno));
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  tracked_size_ = error ? 0 : static_cast<std::size_t>(size);
}

// Deletes the old content without keeping a copy. If the removal fails, open_file() appends to the
// old file and counts its real length, so the next line tries again.
void log_service::start_anew() {
  file_.reset();
  std::error_code ignored;
  std::filesystem::remove(file_path(), ignored);
  open_file();
}

void log_service::write(log_level level, std::string_view message) {
  if (static_cast<int>(level) < static_cast<int>(options_.threshold)) return;
  auto line = options_.formatter(level, message, std::chrono::system_clock::now()) + "\n";
  std::unique_lock lock(queue_mutex_);
  // A line larger than the whole limit could never fit, so it is let in once nothing is queued.
  // The line being written still counts, as its bytes are subtracted only afterwards.
  queue_changed_.wait(lock, [&] {
    return queued_bytes_ == 0 || queued_bytes_ + line.size() <= options_.queue_limit;
  });
  queued_bytes_ += line.size();
  queue_.push_back(std::move(line));
  ++lines_taken_;
  lock.unlock();
  queue_changed_.notify_all();
}

void log_service::flush() {
  std::unique_lock lock(queue_mutex_);
  // Lines added later don't prolong the wait: with 10 taken and 8 written, it ends at 10 even if
  // more follow.
  const auto target = lines_taken_;
  queue_changed_.wait(lock, [&] { return lines_written_ >= target; });
}

void log_service::run_writer() {
  std::unique_lock lock(queue_mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      if (console_.has_pending()) {
        // Wakes early for a new line; otherwise the console gets another try after the interval.
        queue_changed_.wait_for(lock, console_retry);
        lock.unlock();
        console_.write_some();
        lock.lock();
      } else {
        queue_changed_.wait(lock);
      }
      continue;
    }
    auto line = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    console_.add(line);
    write_to_file(line);
    lock.lock();
    queued_bytes_ -= line.size();
    // Counts a line even when the file refused it, or flush() would wait forever.
    ++lines_written_;
    queue_changed_.notify_all();
  }
  // A last chance for standard output; what still finds no room is dropped.
  lock.unlock();
  console_.write_some();
}

void log_service::write_to_file(const std::string& line) {
  try {
    // The file is closed here if an earlier reopening failed; each new line tries again.
    if (!file_) open_file();
    // At a limit of 40000, 39950 + 60 bytes starts a new file. An empty file takes a line of any
    // length, since starting anew would gain nothing.
    if (tracked_size_ != 0 && tracked_size_ + line.size() > options_.size_limit) start_anew();
  } catch (const std::exception& error) {
    std::cerr << "log: " << error.what() << std::endl;
    return;
  }
  const bool written = std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size() &&
                       std::fflush(file_.get()) == 0;
  if (!written) {
    std::cerr << "log: a line could not be written: " << std::strerror(errno) << std::endl;
    return;
  }
  tracked_size_ += line.size();
}

void log_service::register_commands(dispatcher& bridge) {
  // The handler keeps a bare `this`, so the service must outlive the bridge's use of the command.
  bridge.add_service_command(
      "plugin:log|log", [this](const std::shared_ptr<request>& call, reply done) {
        const auto& args = call->args();
        const auto level = args.find("level");
        // The range is checked before the cast to log_level, so 0 and 6 are refused.
        if (level == args.end() || !level->is_number_integer() || level->get<int>() < 1 ||
            level->get<int>() > 5)
          return done(answer::error(
              argument_error(call->command, "level", "expected a level from 1 to 5")));
        const auto message = args.find("message");
        if (message == args.end() || !message->is_string())
          return done(answer::error(argument_error(call->command, "message", "expected a string")));
        write(static_cast<log_level>(level->get<int>()), message->get_ref<const std::string&>());
        done(answer::null());
      });
}

}  // namespace lumivox::shell
