#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lumivox::shell {

// One thread that runs tasks strictly in the order they were posted. The destructor runs what is
// already queued, then joins.
class serial_worker {
 public:
  explicit serial_worker(std::string name = "worker");
  ~serial_worker();
  serial_worker(const serial_worker&) = delete;
  serial_worker& operator=(const serial_worker&) = delete;

  void post(std::function<void()> task);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::string name_;
  std::thread thread_;
};

}  // namespace lumivox::shell
