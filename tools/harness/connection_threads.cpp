#include "connection_threads.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace lumivox::harness {

namespace {

struct folder_close {
  void operator()(DIR* folder) const { closedir(folder); }
};

// Closes the reading side of every TCP connection whose local port is `port`. The listening
// socket is already closed when this runs, so these are the accepted connections.
void end_reading(int port) {
  const std::unique_ptr<DIR, folder_close> folder(opendir("/proc/self/fd"));
  if (!folder) return;
  const int own = dirfd(folder.get());
  while (const dirent* entry = readdir(folder.get())) {
    const int fd = std::atoi(entry->d_name);
    struct stat info {};
    if (fd <= 2 || fd == own || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port)
      continue;
    ::shutdown(fd, SHUT_RD);
  }
}

}  // namespace

void connection_threads::enqueue(std::function<void()> serve_connection) {
  {
    std::unique_lock lock(count_->mutex);
    count_->one_done.wait(lock, [this] { return count_->running < most_connections; });
    ++count_->running;
  }
  std::thread([count = count_, serve = std::move(serve_connection)] {
    serve();
    std::lock_guard lock(count->mutex);
    --count->running;
    count->one_done.notify_all();
  }).detach();
}

void connection_threads::shutdown() {
  end_reading(port_);
  // Calls still being answered finish first; their connections then read the end and close.
  std::unique_lock lock(count_->mutex);
  count_->one_done.wait(lock, [this] { return count_->running == 0; });
}

}  // namespace lumivox::harness
