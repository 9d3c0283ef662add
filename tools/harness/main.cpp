// Loopback test harness: the program's services and page over HTTP on 127.0.0.1, for tests.
//   lumivox-harness [--port N] [--data-root DIR]
// Prints one JSON line {"url","port","token"} when it listens; ends on SIGINT or SIGTERM.
// LUMIVOX_SERVICE_BASE_URL and its kin point the page at a fake service on 127.0.0.1.
#include <openssl/rand.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_config.hpp"
#include "harness_server.hpp"
#include "host/page_services.hpp"

namespace {

std::string random_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source");
  static const char* hex = "0123456789abcdef";
  std::string token;
  for (const auto byte : bytes) {
    token += hex[byte >> 4];
    token += hex[byte & 15];
  }
  return token;
}

// Points every XDG folder (and HOME) into `root`, so a run never touches the real ones.
void use_data_root(const std::filesystem::path& root) {
  const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                         {"XDG_DATA_HOME", "data"},
                                                         {"XDG_CONFIG_HOME", "config"},
                                                         {"XDG_CACHE_HOME", "cache"},
                                                         {"XDG_STATE_HOME", "state"},
                                                         {"XDG_RUNTIME_DIR", "runtime"}};
  for (const auto& [variable, folder] : folders) {
    const auto path = std::filesystem::absolute(root / folder);
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    setenv(variable, path.c_str(), 1);
  }
}

// Runs share one keyring in tests; secrets belong to a run's data root, like its files.
std::string secret_namespace_of(const std::filesystem::path& root) {
  std::ostringstream hex;
  hex << ".harness." << std::hex
      << std::hash<std::string>{}(std::filesystem::absolute(root).string());
  return hex.str();
}

}  // namespace

int main(int argc, char** argv) try {
  int port = 0;
  std::string secret_namespace;
  std::chrono::milliseconds secret_timeout{30000};
  std::vector<std::string> launch_arguments{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::stoi(argv[++i]);
    } else if (arg == "--data-root" && i + 1 < argc) {
      use_data_root(argv[++i]);
      secret_namespace = secret_namespace_of(argv[i]);
    } else if (arg == "--secret-timeout-ms" && i + 1 < argc) {
      secret_timeout = std::chrono::milliseconds(std::stoi(argv[++i]));
    } else if (arg == "--launch-url" && i + 1 < argc) {
      launch_arguments.emplace_back(argv[++i]);
    } else {
      std::cerr << "usage: lumivox-harness [--port N] [--data-root DIR] [--secret-timeout-ms N] "
                   "[--launch-url URL]\n";
      return 2;
    }
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  const auto token = random_token();
  lumivox::harness::harness_backends backends;
  auto services = lumivox::host::make_page_services(
      lumivox::shell::app_paths::resolve(lumivox::config::identifier),
      std::make_shared<const lumivox::shell::permission_table>(
          lumivox::shell::permission_table::parse(lumivox::config::permissions_json)),
      {backends.dialogs, backends.urls,
       lumivox::host::with_loopback_overrides(lumivox::host::built_in_service_settings()),
       secret_namespace, secret_timeout});
  // As the program was launched with a link: the page asks for it with get_current.
  services.deep_links->set_launch_arguments(launch_arguments);
  lumivox::harness::harness_server server(std::move(services),
                                          lumivox::shell::embedded_page_files(), token, backends);

  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
  });
  server.run(port, [&](int bound) {
    std::cout << nlohmann::json{{"url", "http://127.0.0.1:" + std::to_string(bound)},
                                {"port", bound},
                                {"token", token}}
                     .dump()
              << std::endl;
  });
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
} catch (const std::exception& error) {
  std::cerr << "lumivox-harness: " << error.what() << "\n";
  return 1;
}
