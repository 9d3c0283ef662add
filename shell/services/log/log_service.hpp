#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/core/dispatcher.hpp"

namespace lumivox::shell {

// Most to least severe; the numbers are the page's level codes.
enum class log_level { trace = 1, debug = 2, info = 3, warn = 4, error = 5 };

std::string_view log_level_name(log_level level);

// Formats one kept entry as its line, without the line feed.
using log_formatter = std::function<std::string(log_level, std::string_view message,
                                                std::chrono::system_clock::time_point)>;

// Writes kept entries to standard output and to one size-limited file. The file's size is tracked
// (its length at opening plus what this process wrote), never re-read from disk.
class log_service {
 public:
  struct settings {
    std::filesystem::path folder;
    std::string file_name;
    std::size_t size_limit = 40000;
    log_level threshold = log_level::info;
    log_formatter formatter;
    std::FILE* console = stdout;  // nullptr: no console target
  };

  // Creates the folder and opens the file; throws std::runtime_error when either fails.
  explicit log_service(settings options);
  ~log_service();
  log_service(const log_service&) = delete;
  log_service& operator=(const log_service&) = delete;

  void write(log_level level, std::string_view message);

  // plugin:log|log for the page.
  void register_commands(dispatcher& bridge);

  std::filesystem::path file_path() const { return options_.folder / options_.file_name; }

 private:
  void open_file();
  void start_anew();

  settings options_;
  std::mutex console_mutex_;
  std::mutex file_mutex_;
  std::FILE* file_ = nullptr;
  std::size_t tracked_size_ = 0;
};

}  // namespace lumivox::shell
