/*
 * Checks log_service by writing through it and reading the log file back, and format_log_line on
 * its own. The size tests rest on a 40000-byte limit: a file that has reached it is emptied at
 * start, and a line that would carry the file past it begins a new one. They fill the file before
 * open(), because the start-up check happens there, and flush before reading, so that the written
 * lines are in the file. The rest covers levels, the page's command, a folder that cannot be made
 * and a console pipe that fills up.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "host/log_format.hpp"
#include "shell/services/log/log_service.hpp"

namespace {

using namespace lumivox::shell;
namespace fs = std::filesystem;

struct log_fixture : testing::Test {
  // Process id and test name together keep parallel runs and neighbouring tests out of each
  // other's files.
  fs::path folder =
      fs::temp_directory_path() / ("lumivox-log-" + std::to_string(::getpid()) + "-" +
                                   testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = folder / "Lumivox.log";

  void SetUp() override { fs::remove_all(folder); }
  void TearDown() override { fs::remove_all(folder); }

  // Lines of a known length: "[date][time][INFO] " is 29 bytes, plus the message and "\n".
  std::unique_ptr<log_service> open() {
    return std::make_unique<log_service>(
        log_service::settings{.folder = folder,
                              .file_name = "Lumivox.log",
                              .formatter = lumivox::host::format_log_line,
                              .console = nullptr});
  }

  // Makes the folder itself, as no service has run yet. The x filler later shows whether old
  // content survived.
  void prefill(std::size_t bytes) {
    fs::create_directories(folder);
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
  }

  // Opens the file afresh on each call, so it also sees one begun anew since the last call. Binary
  // mode keeps the byte counts exact.
  std::string contents() {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
};

// The date takes 12 bytes, the time 10, [INFO] 6 and the space 1, which makes 29. This holds for
// INFO and WARN; an ERROR line is one byte longer.
constexpr std::size_t line_overhead = 29 + 1;

TEST_F(log_fixture, a_first_start_creates_the_folder_and_an_empty_file) {
  auto log = open();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(log_fixture, a_file_of_exactly_the_limit_is_begun_anew_at_start) {
  // At start a size equal to the limit is already too much, whereas a write may fill the file to
  // exactly 40000.
  prefill(40000);
  auto log = open();
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(log_fixture, a_line_that_would_pass_the_limit_starts_a_new_file) {
  prefill(39990);
  auto log = open();
  // 39990 + 60 = 40050 would pass the limit, so only the 60 new bytes remain.
  log->write(log_level::info, std::string(60 - line_overhead, 'm'));
  log->flush();
  EXPECT_EQ(contents().size(), 60u);
  EXPECT_EQ(contents().find('x'), std::string::npos);
}

TEST_F(log_fixture, a_line_reaching_exactly_the_limit_stays_and_the_next_starts_anew) {
  prefill(40000 - 100);
  auto log = open();
  // 39900 + 100 = 40000 still fits. The next line has 30 + 4 bytes and would make 40034, so it
  // begins the file anew.
  log->write(log_level::info, std::string(100 - line_overhead, 'a'));
  log->flush();
  EXPECT_EQ(fs::file_size(file), 40000u);
  log->write(log_level::info, "next");
  log->flush();
  EXPECT_EQ(contents().size(), line_overhead + 4);
}

TEST_F(log_fixture, a_longer_line_goes_whole_into_a_fresh_file) {
  prefill(10);
  auto log = open();
  // The line takes 50030 bytes, more than the limit itself, yet is neither cut nor split. The file
  // is then over the limit, so even the 35 bytes of the next line start a new one.
  log->write(log_level::info, std::string(50000, 'L'));
  log->flush();
  EXPECT_EQ(fs::file_size(file), 50000 + line_overhead);
  log->write(log_level::info, "after");
  log->flush();
  EXPECT_EQ(contents().size(), line_overhead + 5);
}

TEST_F(log_fixture, keeps_info_and_above_and_writes_messages_unchanged) {
  auto log = open();
  log->write(log_level::debug, "dropped");
  log->write(log_level::trace, "dropped");
  // The newline inside the message is not escaped, so one entry can span two lines of the file.
  log->write(log_level::warn, "two\nlines");
  log->write(log_level::error, "bad");
  log->flush();
  const auto text = contents();
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find("[WARN] two\nlines\n"), std::string::npos);
  EXPECT_NE(text.find("[ERROR] bad\n"), std::string::npos);
}

TEST_F(log_fixture, a_folder_that_cannot_be_created_fails_setup) {
  // prefill(0) serves to make the folder. A regular file then stands where a folder is needed, so
  // logs cannot be created below it, whatever rights the user has.
  prefill(0);
  fs::remove(file);
  std::ofstream(folder / "blocker") << "file";
  EXPECT_THROW(log_service({.folder = folder / "blocker" / "logs",
                            .file_name = "Lumivox.log",
                            .formatter = lumivox::host::format_log_line,
                            .console = nullptr}),
               std::runtime_error);
}

TEST_F(log_fixture, the_page_command_maps_its_levels) {
  auto log = open();
  dispatcher bridge(std::make_shared<const permission_table>(permission_table::parse(
      R"({"windows":["main"],"allowed":{"log":["log"]},"scopes":{"fs":{"allow":[],"deny":[]},"opener":{"allow":[],"deny":[]}}})")));
  log->register_commands(bridge);
  // result is read as soon as dispatch returns, and the callback refers to this local, so the
  // answer has to arrive within the call.
  auto send = [&](const std::string& body) {
    auto call = std::make_shared<request>();
    call->command = "plugin:log|log";
    call->body = body;
    answer result;
    bridge.dispatch(call, [&](answer a) { result = std::move(a); });
    return result;
  };
  // Level 2 is debug: the call succeeds although the entry is dropped. Level 4 is warn, and the
  // additional keys do not disturb it. A level of 9 and a missing message are refused.
  EXPECT_TRUE(send(R"({"level":2,"message":"debug entry"})").ok());
  EXPECT_TRUE(send(R"({"level":4,"message":"warn entry","location":"x","keyValues":{}})").ok());
  EXPECT_FALSE(send(R"({"level":9,"message":"x"})").ok());
  EXPECT_FALSE(send(R"({"level":3})").ok());
  log->flush();
  EXPECT_EQ(contents().find("debug entry"), std::string::npos);
  EXPECT_NE(contents().find("[WARN] warn entry\n"), std::string::npos);
}

// A launcher that never reads the program's output: writing must go on at once, the file must
// get every line in order and the pipe only whole lines, in order.
TEST_F(log_fixture, standard_output_nobody_reads_never_holds_up_a_caller) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::FILE* console = ::fdopen(pipe_ends[1], "w");
  ASSERT_NE(console, nullptr);
  auto log = std::make_unique<log_service>(
      log_service::settings{.folder = folder,
                            .file_name = "Lumivox.log",
                            .formatter = lumivox::host::format_log_line,
                            .console = console});
  constexpr int lines = 3000;  // about 3 MB: far beyond the pipe and the console buffer
  auto message = [](int i) { return "line " + std::to_string(100000 + i) + std::string(970, '.'); };
  // The writer has its own thread, so a write that blocks shows up as a timeout in wait_for.
  auto writing = std::async(std::launch::async, [&] {
    for (int i = 0; i < lines; ++i) log->write(log_level::info, message(i));
    log->flush();
  });
  const bool finished = writing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(finished) << "a caller waited on standard output";
  ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
  // The write end is still open, so end of file would not come; with the read end non-blocking, an
  // empty pipe gives -1 instead of waiting.
  std::string piped;
  char buffer[65536];
  for (;;) {
    const auto got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got <= 0) {
      if (finished) break;
      continue;  // unblocks a writer that did wait, so the test ends
    }
    piped.append(buffer, static_cast<std::size_t>(got));
  }
  writing.wait();
  // The file keeps the 40000-byte rule and ends with the last line.
  const auto text = contents();
  // 39 lines of 1011 bytes fit into a file and a 40th does not. 3000 lines are 76 such files and
  // 36 lines more, so 36396 bytes are left.
  EXPECT_LE(text.size(), 40000u);
  EXPECT_TRUE(text.ends_with(message(lines - 1) + "\n"));
  // The pipe took what it had room for: whole lines in order, the rest dropped; only its last
  // line may still wait for room to be finished.
  ASSERT_FALSE(piped.empty());
  const auto last_break = piped.rfind('\n');
  ASSERT_NE(last_break, std::string::npos);
  const auto unfinished = piped.substr(last_break + 1);
  piped.resize(last_break + 1);
  EXPECT_TRUE(unfinished.empty() || unfinished.starts_with("["));
  std::istringstream piped_lines(piped);
  int previous = -1;
  for (std::string line; std::getline(piped_lines, line);) {
    // at is the bracket that closes the level: the message starts 2 bytes after it and the number
    // 7. Comparing the whole message rules out torn lines, and the rising numbers allow gaps but
    // no repeats or swaps.
    const auto at = line.find("] line ");
    ASSERT_NE(at, std::string::npos) << line.substr(0, 80);
    const int number = std::stoi(line.substr(at + 7, 6)) - 100000;
    EXPECT_EQ(line.substr(at + 2), message(number));
    EXPECT_GT(number, previous);
    previous = number;
  }
  EXPECT_LT(previous, lines - 1);  // some lines were dropped there, never in the file
  // The service was given this stream, so it goes before the stream is closed. fclose also closes
  // the pipe's write end; the read end goes last, since a write to a pipe without a reader raises
  // SIGPIPE.
  log.reset();
  std::fclose(console);
  ::close(pipe_ends[0]);
}

TEST(log_line, is_formatted_in_utc_whatever_the_local_zone) {
  // A zone away from UTC is needed to catch a formatter that uses local time; tzset makes the C
  // library take up the changed TZ.
  setenv("TZ", "Etc/GMT-2", 1);  // UTC+2
  tzset();
  // 2026-12-31 21:30:05 UTC, which is 23:30 local time.
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 12 / 31} +
                    std::chrono::hours{21} + std::chrono::minutes{30} + std::chrono::seconds{5} +
                    std::chrono::milliseconds{999};
  // The 999 milliseconds are cut off, not rounded up, so the second stays 05.
  EXPECT_EQ(lumivox::host::format_log_line(log_level::info, "Database path: /x/data.db", when),
            "[2026-12-31][21:30:05][INFO] Database path: /x/data.db");
  // An empty message still leaves the space after the level.
  EXPECT_EQ(lumivox::host::format_log_line(log_level::warn, "", when),
            "[2026-12-31][21:30:05][WARN] ");
  unsetenv("TZ");
  tzset();
}

}  // namespace
