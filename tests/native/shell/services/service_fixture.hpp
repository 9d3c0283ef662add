/*
 * Gives the service tests a temporary folder, the application's folders below it, and a dispatcher
 * that uses the permission table from the built-in configuration. A test builds a request with
 * JSON arguments or with raw bytes, sends it through the dispatcher and blocks until the answer is
 * there. Expected errors are then read from the answer as plain text.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "app_config.hpp"
#include "shell/core/app_paths.hpp"
#include "shell/core/dispatcher.hpp"

namespace lumivox::test {

// A fresh folder per test, removed afterwards.
inline std::filesystem::path make_temp_folder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "lumivox-services-XXXXXX").string();
  // mkdtemp writes the final name over the six X characters, so the pattern has to be a writable
  // string. Deleting the folder is left to the caller.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The application's folders inside `root`, created, as the XDG variables would name them.
inline shell::app_paths folders_in(const std::filesystem::path& root) {
  const std::string id(config::identifier);
  shell::app_paths paths{root / "config" / id, root / "data" / id, root / "data" / id,
                         root / "cache" / id, root / "data" / id / "logs"};
  // The third path equals the data folder, so four calls create all five.
  for (const auto* folder : {&paths.config, &paths.data, &paths.cache, &paths.log})
    std::filesystem::create_directories(*folder);
  return paths;
}

inline std::shared_ptr<shell::dispatcher> table_bridge() {
  return std::make_shared<shell::dispatcher>(std::make_shared<const shell::permission_table>(
      shell::permission_table::parse(config::permissions_json)));
}

// One call through the dispatcher, waiting for its answer (services answer from their threads).
inline shell::answer call(shell::dispatcher& bridge, std::shared_ptr<shell::request> request) {
  std::promise<shell::answer> promise;
  auto future = promise.get_future();
  // The callback refers to the local promise, which stays alive because get() blocks until a value
  // is set. There is no time limit: a service that never answers hangs the test.
  bridge.dispatch(std::move(request),
                  [&promise](shell::answer result) { promise.set_value(std::move(result)); });
  return future.get();
}

inline std::shared_ptr<shell::request> json_call(std::string command, const nlohmann::json& args) {
  auto request = std::make_shared<shell::request>();
  request->command = std::move(command);
  request->body = args.dump();
  return request;
}

// The body is taken up by the bytes, so the arguments travel in header_args instead.
inline std::shared_ptr<shell::request> raw_call(std::string command, const nlohmann::json& args,
                                                std::string bytes) {
  auto request = std::make_shared<shell::request>();
  request->command = std::move(command);
  request->raw_body = true;
  request->header_args = args;
  request->body = std::move(bytes);
  return request;
}

// A failure carries its text as a JSON string. Any other answer fails the test but returns an
// empty string, so the caller's own comparison still runs.
inline std::string failure_text(const shell::answer& result) {
  EXPECT_EQ(result.type, shell::answer::kind::failure) << result.body;
  return result.type == shell::answer::kind::failure
             ? nlohmann::json::parse(result.body).get<std::string>()
             : std::string();
}

}  // namespace lumivox::test
