#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "console_output.hpp"
#include "shell/core/dispatcher.hpp"

namespace lumivox::shell {

struct file_close {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_close>;

// Most to least severe; the numbers are the page's level codes.
enum class log_level { trace = 1, debug = 2, info = 3, warn = 4, error = 5 };

std::string_view log_level_name(log_level level);

// Formats one kept entry as its line, without the line feed.
using log_formatter = std::function<std::string(log_level, std::string_view message,
                                                std::chrono::system_clock::time_point)>;

// Writes kept entries to standard output and to one size-limited file. The file's size is tracked
// (its length at opening plus what this process wrote), never re-read from disk. A writer thread
// does the writing, so a caller (the window's thread among them) never waits on an output: the
// file gets every line in order, standard output drops lines when nobody reads it.
class log_service {
 public:
  struct settings {
    std::filesystem::path folder;
    std::string file_name;
    std::size_t size_limit = 40000;
    log_level threshold = log_level::info;
    log_formatter formatter;
    std::FILE* console = stdout;  // nullptr: no console target
    // Lines waiting for the file; only a disk that stops taking writes can fill it, and then a
    // caller waits rather than the file losing a line.
    std::size_t queue_limit = 4 * 1024 * 1024;
    // Lines waiting for a standard output that nobody reads; beyond it they are dropped there.
    std::size_t console_limit = 256 * 1024;
  };

  // Creates the folder and opens the file; throws std::runtime_error when either fails.
  explicit log_service(settings options);
  ~log_service();
  log_service(const log_service&) = delete;
  log_service& operator=(const log_service&) = delete;

  void write(log_level level, std::string_view message);
  // Returns once every line written before the call is in the file.
  void flush();

  // plugin:log|log for the page.
  void register_commands(dispatcher& bridge);

  std::filesystem::path file_path() const { return options_.folder / options_.file_name; }

 private:
  void open_file();
  void start_anew();
  void write_to_file(const std::string& line);
  void run_writer();

  settings options_;
  // Owned by the writer thread once it runs.
  file_ptr file_;
  std::size_t tracked_size_ = 0;
  console_output console_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  std::uint64_t lines_taken_ = 0;    // handed to the queue
  std::uint64_t lines_written_ = 0;  // through the writer
  bool stopping_ = false;
  std::thread writer_;  // last: starts once everything above exists
};

}  // namespace lumivox::shell
