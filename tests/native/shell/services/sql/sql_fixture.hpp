#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/core/dispatcher.hpp"
#include "shell/services/sql/sql_service.hpp"

namespace lumivox::test {

// A data folder of its own with the SQL service registered on a real dispatcher. restart() is a
// new process on the same folder: a fresh service, the old one gone with its connections.
class sql_fixture {
 public:
  explicit sql_fixture(std::vector<shell::migration> migrations,
                       shell::sql_open open = shell::sql_open::on_first_load);
  ~sql_fixture();

  void restart(std::vector<shell::migration> migrations,
               shell::sql_open open = shell::sql_open::on_first_load);

  std::future<shell::answer> send(std::string command, const nlohmann::json& args);
  std::future<shell::answer> send_body(std::string command, std::string body);
  shell::answer call(std::string command, const nlohmann::json& args);

  // Calls that must succeed; they fail the test with the service's text otherwise.
  void load();
  nlohmann::json execute(const std::string& query,
                         const nlohmann::json& values = nlohmann::json::array());
  nlohmann::json select(const std::string& query,
                        const nlohmann::json& values = nlohmann::json::array());

  std::filesystem::path data_folder() const;

 private:
  std::filesystem::path root_;
  std::unique_ptr<shell::dispatcher> bridge_;
};

// The arguments of a statement on the fixture's database.
nlohmann::json statement(const std::string& query,
                         const nlohmann::json& values = nlohmann::json::array());

// The text of a failed answer; fails the test when the answer succeeded.
std::string failure_text(const shell::answer& result);

std::vector<shell::migration> first_migrations(std::size_t count);

}  // namespace lumivox::test
