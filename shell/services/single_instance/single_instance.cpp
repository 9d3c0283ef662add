/*
 * Keeps one running instance per folder and passes later launches on to it. acquire_or_hand_over
 * tries a file lock: the winner binds the socket and returns a guard, a loser connects to that
 * socket, sends its message and gets nullptr. The guard's start runs a thread that accepts one
 * client at a time, checks its user, reads a length-prefixed message and acknowledges it before
 * calling the receiver. Destroying the guard wakes and joins that thread, removes the socket and
 * last of all releases the lock.
 */
#include "single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace lumivox::shell {

namespace {

constexpr std::string_view lock_name = "instance.lock";
constexpr std::string_view socket_name = "instance.sock";
// 40 tries with 39 pauses of 50 ms give the holder about two seconds to start listening or to let
// go of the lock.
constexpr int connect_attempts = 40;
constexpr auto connect_pause = std::chrono::milliseconds(50);
constexpr int answer_timeout_seconds = 5;
constexpr int read_timeout_seconds = 2;  // a stalled launch must not hold up the next one
constexpr char acknowledgement = 'k';

class unique_fd {
 public:
  explicit unique_fd(int fd = -1) : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  unique_fd& operator=(unique_fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~unique_fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::runtime_error system_failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The comparison keeps room for the closing NUL: with Linux's 108-byte sun_path the longest path
  // is 107 bytes.
  if (path.native().size() >= sizeof address.sun_path)
    throw std::runtime_error("the instance socket path is too long: " + path.string());
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

bool same_user(int fd) {
  // The kernel fills in these credentials; they do not come from the data the peer sends.
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// A call that times out fails with EAGAIN, which send_all and receive_all report as false.
void set_timeouts(int fd, int seconds) {
  const timeval limit{.tv_sec = seconds, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL a peer that has closed its end would raise SIGPIPE and could end the
    // program.
    const auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool receive_all(int fd, char* buffer, std::size_t size) {
  while (size > 0) {
    const auto got = ::recv(fd, buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string length_prefix(std::size_t size) {
  // Most significant byte first: 300 is 0x012C and becomes 0, 0, 1, 44.
  return {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
          static_cast<char>(size >> 8), static_cast<char>(size)};
}

// The holder's socket; nullopt while nobody listens on it (the holder is starting or ending).
std::optional<unique_fd> connect_to_holder(const std::filesystem::path& path) {
  const auto address = socket_address(path);
  unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw system_failure("cannot make a socket");
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return fd;
  if (errno == ECONNREFUSED || errno == ENOENT) return std::nullopt;
  throw system_failure("cannot reach the running instance");
}

void hand_over(int fd, const handover_message& message) {
  const auto payload = encode_handover(message);
  // Checked before sending, so the user gets this reason; the holder would just close the
  // connection without an answer.
  if (payload.size() > handover_size_limit)
    throw std::runtime_error("the arguments are too long to hand to the running instance");
  if (!same_user(fd)) throw std::runtime_error("the running instance belongs to another user");
  set_timeouts(fd, answer_timeout_seconds);
  char answer = 0;
  if (!send_all(fd, length_prefix(payload.size()) + payload) || !receive_all(fd, &answer, 1) ||
      answer != acknowledgement)
    throw std::runtime_error("the running instance did not take the hand-over");
}

}  // namespace

// The lock is the first member and so closed last, after the destructor has removed the socket. In
// another order a new holder could take the lock, bind its socket and then lose that file to this
// destructor.
struct single_instance::impl {
  unique_fd lock;
  unique_fd listener;
  unique_fd wake;
  std::filesystem::path socket_path;
  std::thread thread;

  ~impl() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
      thread.join();
    }
    listener.reset();
    // The path is still empty when the lock was never taken, so a launch that handed over leaves
    // the holder's socket alone.
    std::error_code ignored;
    std::filesystem::remove(socket_path, ignored);
  }

  void serve(const receiver& on_message) {
    std::array<pollfd, 2> watched{pollfd{listener.get(), POLLIN, 0}, pollfd{wake.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake descriptor is looked at first, so ending wins over waiting clients. Nothing reads
      // it, so it stays ready.
      if (watched[1].revents) return;
      if (!watched[0].revents) continue;
      unique_fd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      if (auto message = receive(client.get())) on_message(std::move(*message));
    }
  }

  static std::optional<handover_message> receive(int fd) {
    if (!same_user(fd)) return std::nullopt;
    set_timeouts(fd, read_timeout_seconds);
    std::array<char, 4> prefix{};
    if (!receive_all(fd, prefix.data(), prefix.size())) return std::nullopt;
    std::size_t size = 0;
    // The cast stops bytes above 127 from sign-extending over the higher bits. For 0, 0, 1, 44 the
    // size goes 0, 0, 1, then 256 + 44 = 300.
    for (const char byte : prefix) size = (size << 8) | static_cast<unsigned char>(byte);
    // Tested before the buffer is allocated, since four bytes could ask for almost 4 GiB.
    if (size > handover_size_limit) return std::nullopt;
    std::string payload(size, '\0');
    if (!receive_all(fd, payload.data(), size)) return std::nullopt;
    auto message = decode_handover(payload);
    // This confirms a message that decoded; it does not wait for the receiver to handle it.
    if (message) send_all(fd, std::string_view(&acknowledgement, 1));
    return message;
  }
};

single_instance::single_instance(std::unique_ptr<impl> state) : impl_(std::move(state)) {}

single_instance::~single_instance() = default;

std::unique_ptr<single_instance> single_instance::acquire_or_hand_over(
    const std::filesystem::path& folder, const handover_message& message) {
  auto state = std::make_unique<impl>();
  const auto lock_path = folder / lock_name;
  const auto socket_path = folder / socket_name;
  // flock lasts as long as a copy of the descriptor is open, so O_CLOEXEC keeps a started program
  // from holding the lock on. O_NOFOLLOW refuses a symbolic link.
  state->lock =
      unique_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!state->lock) throw system_failure("cannot open " + lock_path.string());
  // The holder opens its socket right after locking and closes it before it ends, so for a
  // moment the lock can be taken while nobody listens: try the lock and the socket again.
  for (int attempt = 1; ::flock(state->lock.get(), LOCK_EX | LOCK_NB) != 0; ++attempt) {
    if (errno != EWOULDBLOCK) throw system_failure("cannot lock " + lock_path.string());
    if (auto holder = connect_to_holder(socket_path)) {
      hand_over(holder->get(), message);
      return nullptr;
    }
    if (attempt == connect_attempts)
      throw std::runtime_error("another instance is running but cannot be reached");
    std::this_thread::sleep_for(connect_pause);
  }
  // Only the holder of the lock removes the socket again.
  state->socket_path = socket_path;

  // A socket left by an instance that crashed: the lock is ours, so nobody listens on it.
  ::unlink(state->socket_path.c_str());
  const auto address = socket_address(state->socket_path);
  state->listener = unique_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!state->listener) throw system_failure("cannot make a socket");
  // From here launches can connect, before any thread serves them. They give up after five seconds
  // without an answer, so start should follow soon.
  if (::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
          0 ||
      ::listen(state->listener.get(), 16) != 0)
    throw system_failure("cannot listen on " + state->socket_path.string());
  state->wake = unique_fd(::eventfd(0, EFD_CLOEXEC));
  if (!state->wake) throw system_failure("cannot make an event descriptor");
  return std::unique_ptr<single_instance>(new single_instance(std::move(state)));
}

// Call this once: assigning over a joinable std::thread terminates the program.
void single_instance::start(receiver on_message) {
  impl_->thread =
      std::thread([this, on_message = std::move(on_message)] { impl_->serve(on_message); });
}

}  // namespace lumivox::shell
