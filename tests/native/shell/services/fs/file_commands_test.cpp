#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "service_fixture.hpp"
#include "shell/services/dialog/dialog_service.hpp"
#include "shell/services/fs/fs_service.hpp"
#include "shell/services/fs/streamed_write.hpp"
#include "shell/services/fs/whole_file.hpp"

namespace {

using namespace lumivox;
using namespace lumivox::shell;

// Stands in for the user at the chooser: answers every dialog with the next prepared choice.
class prepared_choices final : public dialog_backend {
 public:
  std::vector<std::vector<std::filesystem::path>> answers;
  std::vector<dialog_request> seen;

  void show(dialog_request request, dialog_done done) override {
    seen.push_back(request);
    auto answer = answers.empty() ? std::vector<std::filesystem::path>{} : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    done(std::move(answer));
  }
};

struct file_commands : testing::Test {
  std::filesystem::path root = test::make_temp_folder();
  app_paths folders = test::folders_in(root);
  std::shared_ptr<dispatcher> bridge = test::table_bridge();
  std::shared_ptr<prepared_choices> user = std::make_shared<prepared_choices>();

  file_commands() {
    auto picked = std::make_shared<picked_paths>();
    register_dialog_service(*bridge, user, picked);
    register_fs_service(*bridge, std::make_shared<const fs_scope>(bridge->permissions().fs_scope(),
                                                                  folders, picked));
  }
  ~file_commands() override { std::filesystem::remove_all(root); }

  answer write(const std::string& command, const std::string& path, std::string bytes) {
    return test::call(*bridge, test::raw_call(command, {{"path", path}}, std::move(bytes)));
  }
  answer read(const std::string& command, const std::string& path) {
    return test::call(*bridge, test::json_call(command, {{"path", path}}));
  }
};

TEST_F(file_commands, write_then_read_round_trips_bytes_and_replaces_old_content) {
  const auto path = (folders.data / "x").string();
  const std::string bytes("\x00\x01\xff\xfe binary", 11);
  EXPECT_EQ(write("plugin:fs|write_file", path, "a much longer earlier content").body, "null");
  EXPECT_EQ(write("plugin:fs|write_file", path, bytes).body, "null");
  const auto result = read("plugin:fs|read_file", path);
  EXPECT_EQ(result.type, answer::kind::bytes);
  EXPECT_EQ(result.body, bytes);

  EXPECT_EQ(write("plugin:fs|write_text_file", path, "héllo").body, "null");
  EXPECT_EQ(read("plugin:fs|read_text_file", path).body, "héllo");
}

TEST_F(file_commands, refusals_name_the_path_as_sent_and_touch_nothing) {
  const std::string data = folders.data.string();
  std::filesystem::create_directories(folders.data / "a");
  for (const auto& path : {data + "/a/x", data + "/../x", std::string("relative.txt")}) {
    for (const auto* command : {"plugin:fs|write_file", "plugin:fs|write_text_file"})
      EXPECT_EQ(test::failure_text(write(command, path, "data")), "forbidden path: " + path);
    for (const auto* command : {"plugin:fs|read_file", "plugin:fs|read_text_file"})
      EXPECT_EQ(test::failure_text(read(command, path)), "forbidden path: " + path);
  }
  EXPECT_FALSE(std::filesystem::exists(folders.data / "a" / "x"));
  EXPECT_FALSE(std::filesystem::exists(folders.data.parent_path() / "x"));
}

TEST_F(file_commands, a_path_picked_in_a_dialog_may_be_read_and_written) {
  const auto outside = root / "documents" / "deep";
  std::filesystem::create_directories(outside);
  const auto card = (outside / "card.rpkg").string();
  { std::ofstream(card) << "PK"; }
  EXPECT_EQ(test::failure_text(read("plugin:fs|read_file", card)), "forbidden path: " + card);

  user->answers = {{card}};
  const auto picked = test::call(
      *bridge, test::json_call(
                   "plugin:dialog|open",
                   {{"options",
                     {{"multiple", false},
                      {"filters", {{{"name", "Roleplay Package"}, {"extensions", {"rpkg"}}}}}}}}));
  EXPECT_EQ(nlohmann::json::parse(picked.body), card);
  EXPECT_EQ(read("plugin:fs|read_file", card).body, "PK");
  ASSERT_EQ(user->seen.size(), 1u);
  EXPECT_EQ(user->seen[0].filters.at(0).name, "Roleplay Package");
  EXPECT_EQ(user->seen[0].filters.at(0).extensions, std::vector<std::string>{"rpkg"});

  const auto export_path = (outside / "export.json").string();
  user->answers = {{export_path}};
  const auto saved = test::call(
      *bridge,
      test::json_call("plugin:dialog|save", {{"options", {{"defaultPath", "export.json"}}}}));
  EXPECT_EQ(nlohmann::json::parse(saved.body), export_path);
  EXPECT_EQ(user->seen.at(1).default_path, "export.json");
  EXPECT_EQ(write("plugin:fs|write_text_file", export_path, "{}").body, "null");
  EXPECT_EQ(read("plugin:fs|read_text_file", export_path).body, "{}");
}

TEST_F(file_commands, dialogs_answer_null_when_cancelled_and_lists_when_multiple) {
  EXPECT_EQ(
      test::call(*bridge, test::json_call("plugin:dialog|open", nlohmann::json::object())).body,
      "null");
  EXPECT_EQ(
      test::call(*bridge, test::json_call("plugin:dialog|save", nlohmann::json::object())).body,
      "null");
  user->answers = {{root / "a", root / "b"}};
  const auto both = test::call(
      *bridge, test::json_call("plugin:dialog|open", {{"options", {{"multiple", true}}}}));
  EXPECT_EQ(nlohmann::json::parse(both.body),
            nlohmann::json({(root / "a").string(), (root / "b").string()}));
}

TEST_F(file_commands, malformed_arguments_get_the_bridges_argument_errors) {
  struct row {
    std::shared_ptr<request> call;
    std::string text;
  };
  const row rows[] = {
      {test::json_call("plugin:fs|read_file", nlohmann::json::object()),
       "invalid args `path` for command `plugin:fs|read_file`: missing required key path"},
      {test::json_call("plugin:fs|read_text_file", {{"path", 7}}),
       "invalid args `path` for command `plugin:fs|read_text_file`: expected a string"},
      {test::json_call("plugin:fs|write_file", {{"path", (folders.data / "x").string()}}),
       "invalid args `data` for command `plugin:fs|write_file`: expected the file's bytes as the "
       "request body"},
      {test::json_call("plugin:dialog|open", {{"options", {{"filters", "rpkg"}}}}),
       "invalid args `filters` for command `plugin:dialog|open`: expected a list of {name, "
       "extensions}"},
      {test::json_call("plugin:dialog|save", {{"options", {{"defaultPath", 3}}}}),
       "invalid args `defaultPath` for command `plugin:dialog|save`: expected a string"},
  };
  for (const auto& [call, text] : rows)
    EXPECT_EQ(test::failure_text(test::call(*bridge, call)), text);
  EXPECT_TRUE(user->seen.empty());
}

TEST_F(file_commands, io_failures_are_reported_not_swallowed) {
  const auto missing = (folders.data / "missing.txt").string();
  EXPECT_EQ(test::failure_text(read("plugin:fs|read_file", missing)),
            "failed to open file at path: " + missing + " with error: No such file or directory");
  const auto folder = folders.data.string();
  EXPECT_NE(test::failure_text(write("plugin:fs|write_file", folder, "x")).find("Is a directory"),
            std::string::npos);
}

// What a picked path may turn out to be, and the text each read answers.
struct unreadable_case {
  const char* name;
  std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
  nlohmann::json max_bytes;
  std::string reason;
};

class unreadable_files : public file_commands,
                         public testing::WithParamInterface<unreadable_case> {};

TEST_P(unreadable_files, are_refused_at_once_and_later_calls_go_on) {
  const auto& c = GetParam();
  const auto outside = root / "picked";
  std::filesystem::create_directories(outside);
  const auto path = c.make(outside);
  user->answers = {{path}};
  test::call(*bridge, test::json_call("plugin:dialog|open", nlohmann::json::object()));

  nlohmann::json args = {{"path", path.string()}};
  if (!c.max_bytes.is_null()) args["maxBytes"] = c.max_bytes;
  auto answered = std::make_shared<std::promise<answer>>();
  auto future = answered->get_future();
  bridge->dispatch(test::json_call("plugin:fs|read_file", args),
                   [answered](answer result) { answered->set_value(std::move(result)); });
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Free a reader stuck on the FIFO so the failure ends the test instead of hanging it.
    ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "the read did not answer";
  }
  EXPECT_EQ(test::failure_text(future.get()),
            "failed to read file at path: " + path.string() + " with error: " + c.reason);

  const auto later = (folders.data / "later.txt").string();
  EXPECT_EQ(write("plugin:fs|write_file", later, "still served").body, "null");
  EXPECT_EQ(read("plugin:fs|read_file", later).body, "still served");
}

std::filesystem::path sparse_file(const std::filesystem::path& folder, std::uint64_t size) {
  const auto path = folder / "big.rpkg";
  { std::ofstream(path) << "PK"; }
  std::filesystem::resize_file(path, size);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    picked, unreadable_files,
    testing::Values(unreadable_case{"fifo",
                                    [](const std::filesystem::path& folder) {
                                      const auto path = folder / "pipe.rpkg";
                                      ::mkfifo(path.c_str(), 0600);
                                      return path;
                                    },
                                    nullptr, "Not a regular file"},
                    unreadable_case{"endless_device",
                                    [](const std::filesystem::path&) {
                                      return std::filesystem::path("/dev/zero");
                                    },
                                    nullptr, "Not a regular file"},
                    unreadable_case{"over_the_callers_cap",
                                    [](const std::filesystem::path& folder) {
                                      return sparse_file(folder, 1024 * 1024 + 1);
                                    },
                                    1024 * 1024, "File too large: more than 1048576 bytes"},
                    unreadable_case{"over_the_default_cap",
                                    [](const std::filesystem::path& folder) {
                                      return sparse_file(folder, 1024ull * 1024 * 1024);
                                    },
                                    nullptr, "File too large: more than 268435456 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(file_commands, a_file_exactly_at_the_cap_is_read_whole) {
  const auto path = (folders.data / "x").string();
  EXPECT_EQ(write("plugin:fs|write_file", path, "12345").body, "null");
  const auto at_cap = test::call(
      *bridge, test::json_call("plugin:fs|read_file", {{"path", path}, {"maxBytes", 5}}));
  EXPECT_EQ(at_cap.body, "12345");
  EXPECT_EQ(
      test::failure_text(test::call(
          *bridge, test::json_call("plugin:fs|read_text_file", {{"path", path}, {"maxBytes", 4}}))),
      "failed to read file at path: " + path +
          " with error: File too large: more than 4 "
          "bytes");
  EXPECT_EQ(
      test::failure_text(test::call(
          *bridge, test::json_call("plugin:fs|read_file", {{"path", path}, {"maxBytes", -1}}))),
      "invalid args `maxBytes` for command `plugin:fs|read_file`: expected a whole number of "
      "bytes");
}

}  // namespace

namespace {

using namespace lumivox;
using namespace lumivox::shell;

std::string file_content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    entries.push_back(entry.path());
  return entries;
}

struct whole_file_writes : testing::Test {
  std::filesystem::path root = test::make_temp_folder();
  std::filesystem::path target = root / "export.json";
  std::string old_content = std::string(300 * 1024, 'o');
  whole_file_writes() { write_whole_file(target, old_content); }
  ~whole_file_writes() override { std::filesystem::remove_all(root); }
};

TEST_F(whole_file_writes, a_replaced_file_keeps_its_permissions) {
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  write_whole_file(target, "new");
  EXPECT_EQ(file_content(target), "new");
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(folder_entries(root), std::vector{target});
}

// A full disk, reproduced as a file size limit: the write fails half-way.
TEST_F(whole_file_writes, a_write_that_fails_half_way_leaves_the_old_file_whole) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 127 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string failure;
  try {
    write_whole_file(target, std::string(400 * 1024, 'n'));
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(failure,
            "failed to write file at path: " + target.string() + " with error: File too large");
  EXPECT_EQ(file_content(target), old_content);
  EXPECT_EQ(folder_entries(root), std::vector{target});
}

TEST_F(whole_file_writes, a_kill_during_a_write_leaves_the_old_file_whole) {
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    write_whole_file(target, std::string(256 * 1024 * 1024, 'n'));
    ::_exit(0);
  }
  // Kill once the new content has started to reach the disk.
  bool started = false;
  for (int check = 0; check < 2000 && !started; ++check) {
    for (const auto& entry : folder_entries(root)) {
      std::error_code gone;
      const auto size = std::filesystem::file_size(entry, gone);
      started = started || (entry != target && !gone && size > 0);
    }
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(writer, SIGKILL);
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(started);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it could be killed";
  EXPECT_EQ(file_content(target), old_content);
}

// Leftovers of a killed write are removed by the next write to the folder; a temporary file whose
// writer is still at work, and names that only look alike, are kept.
TEST_F(whole_file_writes, the_next_write_removes_what_a_killed_write_left) {
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    write_whole_file(target, std::string(256 * 1024 * 1024, 'n'));
    ::_exit(0);
  }
  std::filesystem::path left;
  for (int check = 0; check < 2000 && left.empty(); ++check) {
    for (const auto& entry : folder_entries(root)) {
      std::error_code gone;
      if (entry != target && std::filesystem::file_size(entry, gone) > 0 && !gone) left = entry;
    }
    if (left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ASSERT_FALSE(left.empty());
  ASSERT_TRUE(std::filesystem::exists(left));

  // A live writer's file: locked, as a writer holds it.
  const auto busy = root / "other.json.tmp-42";
  { std::ofstream(busy) << "being written"; }
  const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::vector<std::filesystem::path> alike = {root / "notes.tmp-draft", root / "notes.tmp-",
                                                    root / ".tmp-12",
                                                    root / "ours.tmp-12345678901"};
  for (const auto& path : alike) std::ofstream(path) << "user's";
  std::filesystem::create_directory(root / "folder.tmp-7");

  write_whole_file(root / "another.json", "new");
  ::close(held);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_EQ(file_content(target), old_content);
  EXPECT_EQ(file_content(root / "another.json"), "new");
  EXPECT_EQ(file_content(busy), "being written");
  for (const auto& path : alike) EXPECT_EQ(file_content(path), "user's") << path;
  EXPECT_TRUE(std::filesystem::is_directory(root / "folder.tmp-7"));
}

}  // namespace

namespace {

using namespace lumivox;
using namespace lumivox::shell;

// A file written in parts through the commands, as the page exports the library.
struct streamed_writes : file_commands {
  std::filesystem::path target = folders.data / "library.txt";
  std::string old_content = "the previous export";
  streamed_writes() { write_whole_file(target, old_content); }

  // The target and every file named after it (the data folder also holds the logs).
  std::vector<std::filesystem::path> beside_target() const {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : folder_entries(folders.data))
      if (entry.filename().string().starts_with(target.filename().string()))
        entries.push_back(entry);
    return entries;
  }

  answer start(const std::filesystem::path& path) {
    return test::call(*bridge, test::json_call("plugin:fs|start_write", {{"path", path.string()}}));
  }
  std::uint64_t started() {
    const auto result = start(target);
    EXPECT_EQ(result.type, answer::kind::json) << result.body;
    return nlohmann::json::parse(result.body).get<std::uint64_t>();
  }
  answer part(std::uint64_t id, std::string bytes) {
    return test::call(*bridge,
                      test::raw_call("plugin:fs|write_part", {{"id", id}}, std::move(bytes)));
  }
  answer end(const char* command, std::uint64_t id) {
    return test::call(*bridge, test::json_call(command, {{"id", id}}));
  }
};

TEST_F(streamed_writes, parts_replace_the_target_only_when_the_write_finishes) {
  const auto id = started();
  EXPECT_EQ(part(id, "{\n  \"tables\": ").body, "null");
  EXPECT_EQ(part(id, std::string("h\xc3\xa9llo \x00", 9)).body, "null");
  EXPECT_EQ(file_content(target), old_content);
  EXPECT_EQ(beside_target().size(), 2u);
  EXPECT_EQ(end("plugin:fs|finish_write", id).body, "null");
  EXPECT_EQ(file_content(target), "{\n  \"tables\": " + std::string("h\xc3\xa9llo \x00", 9));
  EXPECT_EQ(beside_target(), std::vector{target});
  EXPECT_EQ(test::failure_text(part(id, "late")),
            "no file write in progress with id " + std::to_string(id));
}

TEST_F(streamed_writes, a_cancelled_write_leaves_the_old_file_and_no_fragment) {
  const auto id = started();
  EXPECT_EQ(part(id, std::string(100 * 1024, 'n')).body, "null");
  EXPECT_EQ(end("plugin:fs|cancel_write", id).body, "null");
  EXPECT_EQ(file_content(target), old_content);
  EXPECT_EQ(beside_target(), std::vector{target});
  EXPECT_EQ(test::failure_text(end("plugin:fs|finish_write", id)),
            "no file write in progress with id " + std::to_string(id));
}

TEST_F(streamed_writes, two_writes_at_once_keep_their_own_parts) {
  const auto other = folders.data / "other.txt";
  const auto first = started();
  const auto second = nlohmann::json::parse(start(other).body).get<std::uint64_t>();
  EXPECT_NE(first, second);
  EXPECT_EQ(part(second, "B1").body, "null");
  EXPECT_EQ(part(first, "A1").body, "null");
  EXPECT_EQ(part(second, "B2").body, "null");
  EXPECT_EQ(end("plugin:fs|finish_write", second).body, "null");
  EXPECT_EQ(end("plugin:fs|finish_write", first).body, "null");
  EXPECT_EQ(file_content(target), "A1");
  EXPECT_EQ(file_content(other), "B1B2");
}

// A full disk, reproduced as a file size limit: the part that passes it fails, the write ends.
TEST_F(streamed_writes, a_part_that_fills_the_disk_fails_the_write_and_leaves_the_old_file) {
  const auto id = started();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 127 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto first = part(id, std::string(100 * 1024, 'n'));
  const auto second = part(id, std::string(100 * 1024, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(first.body, "null");
  EXPECT_EQ(test::failure_text(second),
            "failed to write file at path: " + target.string() + " with error: File too large");
  EXPECT_EQ(file_content(target), old_content);
  EXPECT_EQ(beside_target(), std::vector{target});
  EXPECT_EQ(test::failure_text(end("plugin:fs|finish_write", id)),
            "no file write in progress with id " + std::to_string(id));
}

TEST_F(streamed_writes, refusals_and_malformed_calls_write_nothing) {
  const auto outside = (root / "elsewhere.txt").string();
  EXPECT_EQ(test::failure_text(start(outside)), "forbidden path: " + outside);
  EXPECT_EQ(test::failure_text(start(folders.data)).find("failed to open file at path: "), 0u);
  EXPECT_EQ(test::failure_text(part(99, "x")), "no file write in progress with id 99");
  EXPECT_EQ(end("plugin:fs|cancel_write", 99).body, "null");
  EXPECT_EQ(test::failure_text(
                test::call(*bridge, test::json_call("plugin:fs|finish_write", {{"id", "1"}}))),
            "invalid args `id` for command `plugin:fs|finish_write`: expected a write's id");
  const auto id = started();
  EXPECT_EQ(test::failure_text(
                test::call(*bridge, test::json_call("plugin:fs|write_part", {{"id", id}}))),
            "invalid args `data` for command `plugin:fs|write_part`: expected the part's bytes as "
            "the request body");
  EXPECT_EQ(end("plugin:fs|cancel_write", id).body, "null");
  EXPECT_FALSE(std::filesystem::exists(root / "elsewhere.txt"));
  EXPECT_EQ(beside_target(), std::vector{target});
}

// A writer killed between two parts leaves the old file whole; its fragment goes at the next
// write to the folder.
TEST_F(streamed_writes, a_kill_between_parts_leaves_the_old_file_and_the_next_write_clears_it) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    streamed_write file(target);
    file.append(std::string(64 * 1024, 'n'));
    const char done = 1;
    if (::write(ready[1], &done, 1) != 1) ::_exit(2);
    for (;;) {
      file.append(std::string(64 * 1024, 'n'));
      ::usleep(1000);
    }
  }
  ::close(ready[1]);
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ::kill(writer, SIGKILL);
  int status = 0;
  ::waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(file_content(target), old_content);
  EXPECT_EQ(beside_target().size(), 2u);

  const auto id = started();
  EXPECT_EQ(part(id, "new").body, "null");
  EXPECT_EQ(end("plugin:fs|finish_write", id).body, "null");
  EXPECT_EQ(file_content(target), "new");
  EXPECT_EQ(beside_target(), std::vector{target});
}

}  // namespace
