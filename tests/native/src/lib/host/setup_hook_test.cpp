#include "host/setup_hook.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "host/log_format.hpp"

namespace {

using namespace lumivox::shell;
namespace fs = std::filesystem;

struct saved_environment {
  std::map<std::string, std::optional<std::string>> saved;
  explicit saved_environment(std::initializer_list<const char*> names) {
    for (const auto* name : names)
      saved[name] =
          std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
  }
  ~saved_environment() {
    for (const auto& [name, value] : saved)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }
};

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(setup_hook, logs_the_database_path_or_why_it_is_unknown) {
  const saved_environment environment{"XDG_DATA_HOME", "HOME"};
  const auto folder =
      fs::temp_directory_path() / ("lumivox-setup-hook-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  log_service log({.folder = folder / "logs",
                   .file_name = "Lumivox.log",
                   .formatter = lumivox::host::format_log_line,
                   .console = nullptr});

  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  lumivox::host::setup_hook(log);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  lumivox::host::setup_hook(log);

  log.flush();
  std::istringstream lines(read_all(folder / "logs" / "Lumivox.log"));
  std::string first, second, more;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, more));
  EXPECT_EQ(first.substr(22), "[INFO] Database path: " +
                                  (folder / "data" / "com.lumivox.Lumivox" / "data.db").string());
  EXPECT_TRUE(second.substr(22).starts_with("[WARN] Could not resolve database path: ")) << second;
  fs::remove_all(folder);
}

}  // namespace
