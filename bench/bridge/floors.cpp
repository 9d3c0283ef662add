// bridge_floors: what the bridge benchmarks compare against, measured with the same build and on
// the same files as the calls through the bridge.
//   bridge_floors jpeg OUT                       writes a 6400x4800 photo-like JPEG of about 5 MB
//   bridge_floors image FILE MAX ROUNDS           decode, fit and encode FILE, no bridge
//   bridge_floors save DB ID TEXTFILE ROUNDS      SQLite alone rewriting the `messages` of chat ID
// Each measuring command prints the median in milliseconds.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_images.hpp"
#include "image/process_image.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename work>
double median_ms(int rounds, work run) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const auto started = clock_type::now();
    run(round);
    times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - started).count());
  }
  return median(times);
}

int write_jpeg(const char* out) {
  const auto jpeg = lumivox::image::bench::photo_jpeg(6400, 4800);
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  return 0;
}

int fit_image(const char* file, std::uint32_t max_dimension, int rounds) {
  const auto text = read_file(file);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  std::printf("%.3f\n", median_ms(rounds, [&](int) {
                const auto result = lumivox::image::process_image(bytes, max_dimension);
                if (!result.ok()) throw std::runtime_error(result.error);
              }));
  return 0;
}

// The same statement shape as a save, on the same database file, with the text one character
// longer each round as the benchmark's saves make it. A text of unchanged length would let SQLite
// overwrite the row's pages in place and skip those whose bytes are equal, which no save gets.
int rewrite_row(const char* db_path, const char* id, const char* text_file, int rounds) {
  std::string text = read_file(text_file);
  if (text.empty()) throw std::runtime_error("the text file is empty");
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path, &db) != SQLITE_OK) throw std::runtime_error("cannot open the database");
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* update = nullptr;
  if (sqlite3_prepare_v2(db, "UPDATE chats SET messages = ? WHERE id = ?", -1, &update, nullptr) !=
      SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  const double ms = median_ms(rounds, [&](int) {
    // JSON allows the added space before the closing bracket: the text stays a message list.
    text.insert(text.size() - 1, 1, ' ');
    sqlite3_bind_text64(update, 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    sqlite3_bind_text(update, 2, id, -1, SQLITE_STATIC);
    if (sqlite3_step(update) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(update);
  });
  sqlite3_finalize(update);
  sqlite3_close(db);
  std::printf("%.3f\n", ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "jpeg" && argc == 3) return write_jpeg(argv[2]);
  if (command == "image" && argc == 5)
    return fit_image(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])), std::stoi(argv[4]));
  if (command == "save" && argc == 6)
    return rewrite_row(argv[2], argv[3], argv[4], std::stoi(argv[5]));
  std::fprintf(
      stderr,
      "usage: bridge_floors jpeg OUT | image FILE MAX ROUNDS | save DB ID TEXTFILE ROUNDS\n");
  return 2;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bridge_floors: %s\n", error.what());
  return 1;
}
