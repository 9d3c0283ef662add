#include "console_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace lumivox::shell {

console_output::console_output(std::FILE* console, std::size_t buffer_limit)
    : buffer_limit_(buffer_limit) {
  if (!console) return;
  std::fflush(console);
  fd_ = ::fileno(console);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
    fd_ = -1;
    return;
  }
  is_socket_ = S_ISSOCK(info.st_mode);
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    // Setting O_NONBLOCK on the inherited descriptor would change it for every process sharing
    // it (the shell included); a descriptor of our own onto the same pipe or terminal does not.
    const std::string path = "/proc/self/fd/" + std::to_string(fd_);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own >= 0) {
      fd_ = own;
      own_fd_ = true;
    }
  }
}

console_output::~console_output() {
  if (own_fd_) ::close(fd_);
}

void console_output::add(std::string_view line) {
  if (fd_ < 0 || broken_) return;
  if (pending_.size() + line.size() <= buffer_limit_) pending_.append(line);
  write_some();
}

long console_output::write_now(const char* bytes, std::size_t size) {
  if (is_socket_) return ::send(fd_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (!own_fd_) {
    // A descriptor we could not reopen: write only what poll says fits without waiting.
    pollfd ready{.fd = fd_, .events = POLLOUT, .revents = 0};
    if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) {
      errno = EAGAIN;
      return -1;
    }
    size = std::min<std::size_t>(size, PIPE_BUF);
  }
  return ::write(fd_, bytes, size);
}

void console_output::write_some() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const long put = write_now(pending_.data() + done, pending_.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // Nobody will ever read (a closed pipe) or the output failed: stop trying.
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      broken_ = true;
      pending_.clear();
      return;
    }
    break;
  }
  pending_.erase(0, done);
}

}  // namespace lumivox::shell
