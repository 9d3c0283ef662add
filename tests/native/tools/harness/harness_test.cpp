// The harness under abuse: streams that are dropped, clients that trickle, bodies that are never
// wanted, and header values that must be decoded exactly once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Owns one descriptor, with -1 for none. Declaring the move constructor removes copying, so a
// descriptor is not closed twice, and a moved-from object holds -1, which the destructor skips.
// The tests drop a connection by letting its object go out of scope.
class socket_fd {
 public:
  explicit socket_fd(int fd = -1) : fd_(fd) {}
  socket_fd(socket_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~socket_fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Keeps letters, digits and - _ . ~ and writes other bytes as % with two uppercase digits:
// "plugin:fs|write_file" becomes "plugin%3Afs%7Cwrite_file". A percent sign itself becomes %25.
std::string percent_encoded(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters for bytes from 0x80 up: as negative values they would be invalid for
  // isalnum and would index outside the digit table.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Starts a fresh harness process for each test and ends it afterwards, so threads, streams and
// files left by one test do not reach the next. The tests speak raw HTTP over sockets because they
// need half-sent requests and abrupt closes.
class harness_process : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart. Tests within one program
    // share the name, so leftovers are removed first.
    root_ = fs::temp_directory_path() / ("lumivox-harness-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    // The child makes the pipe its standard output and becomes the harness. If exec fails it
    // leaves through _exit, so it does not run on as a second copy of the test program.
    if (child_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execl(LUMIVOX_HARNESS, LUMIVOX_HARNESS, "--data-root", root_.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The harness reports its port and token as one JSON line. The parent has closed its own
    // writing end, so a child that dies early ends this loop with end of file instead of a hang,
    // and parsing the empty or cut line then throws.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const auto info = nlohmann::json::parse(line);
    port_ = info["port"].get<int>();
    token_ = info["token"].get<std::string>();
  }

  void TearDown() override {
    // The check matters beyond a failed fork: kill with -1 would signal every process the user may
    // signal. Waiting for the child comes before the folder is removed, so the harness no longer
    // uses it.
    if (child_ > 0) {
      ::kill(child_, SIGTERM);
      ::waitpid(child_, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  socket_fd connect_to_harness() const {
    socket_fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With this limit a silent harness makes recv fail after 10 s, and the test fails on its
    // answer instead of hanging.
    const timeval limit{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
  }

  // The port belongs in the value: the harness compares the whole Host header and answers 403 to
  // other hosts.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // A connection whose handshake is started and not waited for.
  socket_fd connect_without_waiting() const {
    // Non-blocking, so connect returns while the handshake is still under way. Its result is
    // ignored, since a connection may have to sit in the listen queue.
    socket_fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
  }

  // Reads the count from the kernel's status file of the child; stoi skips the blanks after the
  // label. Gives -1 if the process or the line is gone.
  int harness_threads() const {
    std::ifstream status("/proc/" + std::to_string(child_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return -1;
  }

  long harness_resident_kib() const {
    std::ifstream status("/proc/" + std::to_string(child_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
  }

  // Loops because send may take only part of the text. MSG_NOSIGNAL turns a closed peer into an
  // error instead of a SIGPIPE that would end the test program. Errors are dropped here; callers
  // notice them from the answer.
  static void send_text(const socket_fd& fd, std::string_view text) {
    while (!text.empty()) {
      const auto put = ::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL);
      if (put <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  // Reads until the headers end and as much body as Content-Length says.
  static std::string read_answer(const socket_fd& fd) {
    std::string answer;
    char buffer[4096];
    for (;;) {
      const auto head_end = answer.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const auto length_at = answer.find("Content-Length: ");
        // A missing header gives npos, which is not below head_end, so the length is 0 and the
        // head alone completes the answer. The comparison also ignores a match inside the body.
        const auto length =
            length_at < head_end ? std::stoul(answer.substr(length_at + 16)) : std::size_t{0};
        if (answer.size() >= head_end + 4 + length) return answer;
      }
      const auto got = ::recv(fd.get(), buffer, sizeof buffer, 0);
      // End of stream, an error or the receive limit hands back what has arrived, possibly
      // nothing, so the callers' status checks fail with that text.
      if (got <= 0) return answer;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // extra_headers must be whole lines, each ending in CR LF, because Content-Length follows
  // directly. The command is encoded here; values in extra_headers must be encoded by the caller.
  std::string bridge_request(const std::string& command, const std::string& body,
                             const std::string& extra_headers = "") const {
    return "POST /__bridge HTTP/1.1\r\nHost: " + host() + "\r\nLumivox-Token: " + token_ +
           "\r\nLumivox-Command: " + percent_encoded(command) + "\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // One ordinary call; its answer and how long it took.
  std::pair<std::string, std::chrono::steady_clock::duration> timed_call() const {
    // The clock starts before connecting, so time spent waiting for the harness to take the
    // connection counts as well.
    const auto started = std::chrono::steady_clock::now();
    const auto fd = connect_to_harness();
    send_text(fd, bridge_request("plugin:event|listen", R"({"event":"probe"})"));
    auto answer = read_answer(fd);
    return {answer, std::chrono::steady_clock::now() - started};
  }

  fs::path root_;
  pid_t child_ = -1;
  int port_ = 0;
  std::string token_;
};

TEST_F(harness_process, dropped_event_streams_never_hold_every_worker) {
  for (int round = 0; round < 3; ++round) {
    {
      std::vector<socket_fd> streams;
      // Twice the 16 streams the harness keeps open at once, so some of them may be turned away
      // with 503.
      for (int i = 0; i < 32; ++i) {
        streams.push_back(connect_to_harness());
        send_text(streams.back(), "GET /__events HTTP/1.1\r\nHost: " + host() +
                                      "\r\nLumivox-Token: " + token_ + "\r\n\r\n");
      }
      // Waits for the first bytes on each connection, so the harness has dealt with it before it
      // is dropped.
      for (const auto& stream : streams) {
        char buffer[64];
        ::recv(stream.get(), buffer, sizeof buffer, 0);
      }
    }  // dropped without a word: their workers must come free again
    const auto [answer, took] = timed_call();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_LT(took, 5s);
  }
  // Within a few heartbeats every dropped stream is noticed and a new one is taken again.
  std::string opened;
  // A dropped stream is noticed when a heartbeat write fails, and heartbeats are a second apart.
  // Until then its place counts as taken and a new stream may get 503, hence the retries.
  for (const auto until = std::chrono::steady_clock::now() + 5s;
       !opened.starts_with("HTTP/1.1 200") && std::chrono::steady_clock::now() < until;) {
    const auto stream = connect_to_harness();
    send_text(stream, "GET /__events HTTP/1.1\r\nHost: " + host() + "\r\nLumivox-Token: " + token_ +
                          "\r\n\r\n");
    // Zeroed and read one byte short, so the buffer is a terminated string.
    char buffer[256] = {};
    opened = ::recv(stream.get(), buffer, sizeof buffer - 1, 0) > 0 ? buffer : "";
    if (!opened.starts_with("HTTP/1.1 200")) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(opened.starts_with("HTTP/1.1 200")) << opened;
}

TEST_F(harness_process, clients_that_trickle_headers_do_not_block_calls) {
  std::vector<socket_fd> slow;
  // Forty unfinished requests stay well below the 128 connections the harness serves at once, so
  // an ordinary call should still find a thread.
  for (int i = 0; i < 40; ++i) {
    slow.push_back(connect_to_harness());
    send_text(slow.back(), "POST /__bridge HTTP/1.1\r\n");
  }
  for (int line = 0; line < 2; ++line) {
    // No blank line is ever sent, so these requests stay incomplete. The pause below is longer
    // than the harness's read timeout of 1 s, so connections may be gone in the second round;
    // send_text puts up with that.
    for (const auto& fd : slow) send_text(fd, "X-Slow: " + std::to_string(line) + "\r\n");
    const auto [answer, took] = timed_call();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_LT(took, 3s);
    std::this_thread::sleep_for(2s);
  }
}

TEST_F(harness_process, refusals_come_before_a_body_is_read) {
  const std::vector<std::string> refused = {
      // A foreign Host (DNS rebinding).
      "POST /__bridge HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port_) +
          "\r\nLumivox-Token: " + token_ + "\r\n",
      // No token.
      "POST /__bridge HTTP/1.1\r\nHost: " + host() + "\r\n",
  };
  for (const auto& head : refused) {
    const auto fd = connect_to_harness();
    // Announces 1 GiB but sends 64 KiB, so a harness that wanted the whole body first could not
    // give a prompt 403.
    send_text(fd, head + "Lumivox-Command: plugin%3Afs%7Cwrite_file\r\nContent-Type: " +
                      "application/octet-stream\r\nContent-Length: 1073741824\r\n\r\n" +
                      std::string(64 * 1024, 'x'));
    const auto started = std::chrono::steady_clock::now();
    const auto answer = read_answer(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << head << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  }
}

TEST_F(harness_process, header_values_are_percent_decoded_once) {
  const auto folder = root_ / "data" / "com.lumivox.Lumivox";
  // The file name contains the characters %41 literally. Encoding makes them %2541; decoding once
  // gives back a%41.txt, while decoding twice would give aA.txt, as 0x41 is 'A'. The two checks at
  // the end tell these apart.
  const auto path = (folder / "a%41.txt").string();
  const auto args = nlohmann::json{{"path", path}}.dump();
  const auto fd = connect_to_harness();
  send_text(fd, bridge_request("plugin:fs|write_file", "bytes",
                               "Lumivox-Args: " + percent_encoded(args) +
                                   "\r\nContent-Type: application/octet-stream\r\n"));
  const auto answer = read_answer(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(fs::exists(folder / "a%41.txt"));
  EXPECT_FALSE(fs::exists(folder / "aA.txt"));
}

// A refused client that sends its body anyway is cut off: the harness neither reads nor keeps it.
TEST_F(harness_process, a_refused_connection_is_closed_after_the_refusal) {
  const auto fd = connect_to_harness();
  // Limits sending: once the harness stops reading and the socket buffers are full, send fails
  // after 5 s instead of blocking for good.
  const timeval limit{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const long resident_before = harness_resident_kib();
  send_text(fd, "POST /__bridge HTTP/1.1\r\nHost: " + host() +
                    "\r\nLumivox-Command: plugin%3Afs%7Cwrite_file\r\nContent-Length: " +
                    std::to_string(512ull * 1024 * 1024) + "\r\n\r\n");
  const auto answer = read_answer(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer;

  const std::string chunk(1024 * 1024, 'x');
  std::size_t taken = 0;
  // Offers at most 256 MiB of the 512 MiB announced, so the body never completes. The loop is
  // expected to end early through a failed send.
  while (taken < 256 * chunk.size()) {
    const auto put = ::send(fd.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (put <= 0) break;
    taken += static_cast<std::size_t>(put);
  }
  // Not zero, because the kernel's socket buffers accept data that nobody reads. The memory check
  // below counts in KiB, so its bound is 64 MiB.
  EXPECT_LT(taken, 32 * chunk.size()) << "the harness went on reading the refused body";
  EXPECT_LT(harness_resident_kib() - resident_before, 64 * 1024);
  // Calls go on.
  const auto [next, took] = timed_call();
  EXPECT_TRUE(next.starts_with("HTTP/1.1 200")) << next;
}

TEST_F(harness_process, idle_connections_are_bounded_in_number_and_time) {
  timed_call();
  // Counted after one call, so threads the harness starts on first use and keeps are part of the
  // baseline.
  const int baseline = harness_threads();
  std::vector<socket_fd> idle;
  // Paced, so the listen queue takes each of them.
  for (int i = 0; i < 300; ++i) {
    // 300 is more than the harness serves at once, so later connections stay in the listen queue,
    // where a blocking connect could stall the test.
    idle.push_back(connect_without_waiting());
    std::this_thread::sleep_for(2ms);
  }
  std::this_thread::sleep_for(1500ms);
  const int held = harness_threads() - baseline;
  // The harness allows 128 connections with a thread each; the bound leaves two to spare. The
  // lower bound shows that idle connections really hold threads, so the upper one is not met by
  // accident.
  EXPECT_LE(held, 130);
  EXPECT_GE(held, 64);

  // The first connection was taken at once; the harness ends it once it has been idle a while.
  const int first = idle.front().get();
  ::fcntl(first, F_SETFL, 0);
  // The socket was opened non-blocking; with the flags cleared above, recv waits. The 30 s limit
  // lies beyond the 15 s allowed below, so a connection that stays open fails the checks instead
  // of hanging the test.
  const timeval limit{.tv_sec = 30, .tv_usec = 0};
  ::setsockopt(first, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const auto started = std::chrono::steady_clock::now();
  char byte = 0;
  const auto got = ::recv(first, &byte, 1, 0);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << "the idle connection stayed open";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);

  // Closes all connections at once, including those still queued. The harness has to work through
  // them before it reaches the new call, which must still finish in 5 s.
  idle.clear();
  const auto [answer, took] = timed_call();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_LT(took, 5s);
}

}  // namespace
