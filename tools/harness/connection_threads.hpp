#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace lumivox::harness {

// One thread per accepted connection, so idle keep-alive connections never hold back new ones
// (a fixed pool would make the 33rd connection wait for an idle one to time out), up to
// `most_connections`: beyond that a new connection waits until one ends, which the idle timeout
// bounds. On shutdown the reading side of every connection to `port` is closed: idle connections
// end at once, answers already being written still reach their clients.
class connection_threads final : public httplib::TaskQueue {
 public:
  static constexpr std::size_t most_connections = 128;

  explicit connection_threads(const int& port) : port_(port) {}

  void enqueue(std::function<void()> serve_connection) override;
  void shutdown() override;

 private:
  // Shared with the threads, which may still release the lock after the last wait has ended.
  struct count {
    std::mutex mutex;
    std::condition_variable one_done;
    std::size_t running = 0;
  };

  const int& port_;
  std::shared_ptr<count> count_ = std::make_shared<count>();
};

}  // namespace lumivox::harness
