#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/core/serial_worker.hpp"
#include "sql_service.hpp"
#include "sqlite_handle.hpp"
#include "statement_cache.hpp"

namespace lumivox::shell::sql {

// One database of the page: one connection, owned by one worker thread that runs every call in
// the order it was posted, so a transaction sent as separate calls stays whole. Everything but
// post() runs on that worker.
class database {
 public:
  database(std::string name, std::filesystem::path file, std::vector<migration> migrations);
  // Stops a statement that is running and refuses the calls still queued, so closing never
  // waits on a query that does not end.
  ~database();

  void post(std::function<void()> task) { worker_.post(std::move(task)); }

  // Opens the file (creating folder and file) and migrates it; when already open, rolls back a
  // transaction a previous page left behind.
  void load();
  // Runs every statement of `query`; answers [rows changed, last inserted row id].
  nlohmann::json execute(const std::string& query, const nlohmann::json& values);
  // Runs every statement of `query`; answers the rows as objects in column order, long texts as
  // raw parts.
  answer select(const std::string& query, const nlohmann::json& values);
  void close();

 private:
  sqlite3* open_connection_or_throw() const;
  static int stop_when_closing(void* self);

  std::string name_;
  std::filesystem::path file_;
  std::vector<migration> migrations_;
  std::atomic<bool> closing_ = false;
  // Guards connection_ against an interrupt from the closing thread while the worker swaps it.
  std::mutex connection_mutex_;
  connection_ptr connection_;
  // After the connection: its statements are finalized before it closes.
  statement_cache statements_;
  // Last member: destroyed first, so queued calls finish while the connection still exists.
  serial_worker worker_;
};

}  // namespace lumivox::shell::sql
