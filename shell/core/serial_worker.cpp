/*
 * Queues tasks under a mutex for one thread, which leaves its loop only when it has been told to
 * stop and the queue is empty.
 */
#include "serial_worker.hpp"

#include <pthread.h>

namespace lumivox::shell {

serial_worker::serial_worker(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { loop(); });
}

serial_worker::~serial_worker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void serial_worker::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void serial_worker::loop() {
  // Linux refuses thread names over 15 bytes, so longer ones are cut.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked, so a task may post further ones.
    task();
  }
}

}  // namespace lumivox::shell
