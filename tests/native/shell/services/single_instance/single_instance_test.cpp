/*
 * Checks that of several launches sharing a folder one becomes the running instance and the others
 * pass it their arguments and working folder. Both sides run in this process over real lock and
 * socket files: the first acquire_or_hand_over returns a guard, and a later one returns null once
 * its message is delivered. The guard's handler puts messages into an inbox from which the test
 * takes them. A guard has to be kept for as long as later launches should find it, because
 * destroying it frees the lock. The last test covers the choice of the folder and the checks on
 * its permissions and owner.
 */
#include "shell/services/single_instance/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "shell/services/single_instance/runtime_folder.hpp"

namespace {

using namespace lumivox::shell;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Passes messages from the guard's handler to the test body, under a mutex so that the two may run
// on different threads.
struct inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<handover_message> messages;

  void put(handover_message message) {
    std::lock_guard lock(mutex);
    messages.push_back(std::move(message));
    arrived.notify_all();
  }

  std::optional<handover_message> take() {
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting, so a message that came earlier is returned at once.
    // After five seconds without one the result is empty, and a lost message fails the test
    // instead of hanging it.
    if (!arrived.wait_for(lock, 5s, [this] { return !messages.empty(); })) return std::nullopt;
    auto message = std::move(messages.front());
    messages.pop_front();
    return message;
  }
};

// Gives each test its own folder, named after the process id, the random seed and a hash of the
// test name, so that test processes running side by side do not meet in one lock file.
struct instance_fixture : testing::Test {
  // Short: a socket path has room for about a hundred bytes.
  fs::path folder =
      fs::temp_directory_path() /
      ("lvx-" + std::to_string(::getpid()) + "-" +
       std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(
           std::hash<std::string>{}(testing::UnitTest::GetInstance()->current_test_info()->name()) %
           100000));
  // Belongs to the fixture, so it outlives the guards held in test bodies, whose handlers write to
  // it.
  inbox received;

  void SetUp() override {
    // A crashed run with the same process id could have left a lock or socket file here.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Becomes the running instance and collects its messages in received. The caller has to keep the
  // returned guard, or the instance ends at once.
  std::unique_ptr<single_instance> first() {
    auto guard = single_instance::acquire_or_hand_over(
        folder, {.arguments = {"lumivox"}, .working_folder = "/"});
    EXPECT_NE(guard, nullptr);
    if (guard) guard->start([this](handover_message message) { received.put(std::move(message)); });
    return guard;
  }
};

TEST_F(instance_fixture, second_launch_hands_its_arguments_and_folder_to_the_running_instance) {
  const auto guard = first();
  // The last launch has a blank inside an argument, an empty argument and a byte that is not
  // UTF-8. The hand-over must therefore keep the bounds of each argument and its exact bytes.
  const std::vector<std::vector<std::string>> launches = {
      {"/usr/bin/lumivox", "lumivox://import/character/abcdefgh12"},
      {"/usr/bin/lumivox"},
      {"/usr/bin/lumivox", "a b", "", "\xc3\xa9\xff"},
  };
  for (const auto& arguments : launches) {
    const auto later = single_instance::acquire_or_hand_over(
        folder, {.arguments = arguments, .working_folder = "/srv/some place"});
    EXPECT_EQ(later, nullptr);
    const auto message = received.take();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->arguments, arguments);
    EXPECT_EQ(message->working_folder, "/srv/some place");
  }
}

TEST_F(instance_fixture, launches_before_the_guard_starts_wait_in_the_queue) {
  auto guard = single_instance::acquire_or_hand_over(
      folder, {.arguments = {"lumivox"}, .working_folder = "/"});
  ASSERT_NE(guard, nullptr);
  std::thread later([this] {
    EXPECT_EQ(single_instance::acquire_or_hand_over(
                  folder, {.arguments = {"x", "y"}, .working_folder = "/"}),
              nullptr);
  });
  // Gives the other launch time to connect before start() runs. Should the thread be slower, the
  // test still passes, but then it only covers the ordinary hand-over.
  std::this_thread::sleep_for(200ms);
  guard->start([this](handover_message message) { received.put(std::move(message)); });
  // Joined before the ASSERT below, which could otherwise leave the function with a joinable
  // thread and so end the whole process.
  later.join();
  const auto message = received.take();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->arguments, (std::vector<std::string>{"x", "y"}));
}

TEST_F(instance_fixture, the_lock_passes_on_when_the_first_instance_ends) {
  // The temporary guard is destroyed here and frees the lock. The plain file made next occupies
  // the socket's name, and bind fails on a name that exists, so the next instance has to clear it
  // first.
  first().reset();
  // The socket of an instance that ended without cleaning up must not stop the next one.
  ::close(::open((folder / "instance.sock").c_str(), O_CREAT | O_WRONLY, 0600));
  const auto guard = first();
  EXPECT_EQ(
      single_instance::acquire_or_hand_over(folder, {.arguments = {"a"}, .working_folder = "/"}),
      nullptr);
  // The message has to arrive too: a null result alone would not show that the new instance is
  // listening.
  EXPECT_TRUE(received.take().has_value());
}

TEST_F(instance_fixture, oversized_or_malformed_hand_overs_are_refused_and_the_guard_goes_on) {
  const auto guard = first();
  // This argument alone is as long as the limit, so the other fields push the message over it.
  const std::string huge(handover_size_limit, 'x');
  EXPECT_THROW(single_instance::acquire_or_hand_over(
                   folder, {.arguments = {"lumivox", huge}, .working_folder = "/"}),
               std::runtime_error);

  // A raw client that claims a size above the limit, then one that sends a field without its end.
  for (const auto& frame : {std::string("\x7f\xff\xff\xff", 4), std::string("\0\0\0\3abc", 7)}) {
    // A frame starts with four size bytes, highest first: the first frame claims 2147483647 bytes,
    // the second 3 bytes, followed by "abc". The strings get explicit lengths because of their
    // zero bytes, and the octal \3 ends before the "a", which a hex escape would swallow.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder / "instance.sock").c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.size()));
    char answer = 0;
    // recv gives 0 when the other side closed the connection and -1 when it was reset. Both mean
    // that no acknowledgement byte came.
    EXPECT_LE(::recv(fd, &answer, 1, 0), 0) << "no acknowledgement for a refused message";
    ::close(fd);
  }
  EXPECT_EQ(
      single_instance::acquire_or_hand_over(folder, {.arguments = {"ok"}, .working_folder = "/"}),
      nullptr);
  // The first message in the inbox is the valid one, so neither refused frame reached the handler.
  const auto message = received.take();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->arguments, std::vector<std::string>{"ok"});
}

TEST_F(instance_fixture, lock_held_by_a_process_that_never_listens_is_a_failure_not_a_hang) {
  // A lock taken by hand, with no socket: the launch gives up after a short while.
  const int holder = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  // flock belongs to the open file and not to the process, so this lock also shuts out a second
  // open of the same file made by this process.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_THROW(
      single_instance::acquire_or_hand_over(folder, {.arguments = {"a"}, .working_folder = "/"}),
      std::runtime_error);
  ::close(holder);
  // Closing the holder released the lock, so the same launch now becomes the instance.
  EXPECT_NE(
      single_instance::acquire_or_hand_over(folder, {.arguments = {"a"}, .working_folder = "/"}),
      nullptr);
}

// Sets a variable, or removes it when no value is given, and puts the old state back at the end of
// the scope. Two objects for one variable nest correctly, since locals are destroyed in reverse
// order.
struct environment_variable {
  std::string name;
  std::optional<std::string> saved;
  environment_variable(std::string variable, const std::optional<std::string>& value)
      : name(std::move(variable)) {
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change.
    if (const char* old = std::getenv(name.c_str())) saved = old;
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  ~environment_variable() {
    if (saved)
      ::setenv(name.c_str(), saved->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
};

TEST_F(instance_fixture, runtime_folder_is_private_and_owned_by_this_user) {
  {
    const environment_variable runtime("XDG_RUNTIME_DIR", folder.string());
    EXPECT_EQ(instance_runtime_folder("com.example.App"), folder / "com.example.App");
    // The mask leaves out bits such as set-group-id, which a new folder can inherit from its
    // parent.
    EXPECT_EQ(fs::status(folder / "com.example.App").permissions() & fs::perms::all,
              fs::perms::owner_all);
  }
  {
    // Without a runtime folder, the user's cache folder: never a shared temp folder where
    // another user could create the folder first.
    const environment_variable runtime("XDG_RUNTIME_DIR", std::nullopt);
    // Points the temp folder at the test's own folder, so that a fallback to it would leave a
    // trace there. The check at the end of this block looks for one.
    const environment_variable temp("TMPDIR", folder.string());
    const environment_variable cache("XDG_CACHE_HOME", (folder / "cache").string());
    EXPECT_EQ(instance_runtime_folder("com.example.App"),
              folder / "cache" / "com.example.App" / "instance");
    EXPECT_EQ(fs::status(folder / "cache" / "com.example.App" / "instance").permissions() &
                  fs::perms::all,
              fs::perms::owner_all);
    const environment_variable no_cache("XDG_CACHE_HOME", std::nullopt);
    const environment_variable home("HOME", (folder / "home").string());
    EXPECT_EQ(instance_runtime_folder("com.example.App"),
              folder / "home" / ".cache" / "com.example.App" / "instance");
    EXPECT_FALSE(fs::exists(folder / ("com.example.App-" + std::to_string(::getuid()))));
  }
  {
    // A folder others may write to is refused, for the runtime folder and for ours.
    const environment_variable runtime("XDG_RUNTIME_DIR", folder.string());
    // Only the parent is open to others here. It is made private again before the next case, so
    // that the refusal there can come only from the subfolder.
    fs::permissions(folder, fs::perms::all);
    EXPECT_THROW(instance_runtime_folder("com.example.Open"), std::runtime_error);
    fs::permissions(folder, fs::perms::owner_all);
    fs::create_directories(folder / "com.example.Shared");
    fs::permissions(folder / "com.example.Shared", fs::perms::all);
    EXPECT_THROW(instance_runtime_folder("com.example.Shared"), std::runtime_error);
    // The link leads to the folder that the first block found acceptable, so it is the link itself
    // that is refused.
    fs::create_symlink(folder / "com.example.App", folder / "com.example.Link");
    EXPECT_THROW(instance_runtime_folder("com.example.Link"), std::runtime_error);
    // Giving a folder to another user takes root, so other users skip this case.
    if (::getuid() == 0) {
      fs::create_directories(folder / "com.example.Theirs");
      ASSERT_EQ(::chown((folder / "com.example.Theirs").c_str(), 65534, 65534), 0);
      EXPECT_THROW(instance_runtime_folder("com.example.Theirs"), std::runtime_error);
    }
  }
}

}  // namespace
