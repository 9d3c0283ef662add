// process_image against ImageMagick's `convert -resize 1024x1024 -quality 90` to WebP, same files,
// same run. Prints the time per image of both and their ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_images.hpp"
#include "image/process_image.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using lumivox::image::process_image;

// The same encoded image twice: bytes feeds process_image directly, path is the copy on disk that
// convert reads.
struct bench_file {
  std::string label;
  std::vector<std::uint8_t> bytes;
  fs::path path;
};

// Starts a new process and waits for it, so each timed call includes process start, reading the
// input and writing the output. True only on a normal exit with status 0.
bool run_convert(const fs::path& in, const fs::path& out) {
  std::vector<std::string> args = {"convert",  in.string(), "-resize",   "1024x1024",
                                   "-quality", "90",        out.string()};
  std::vector<char*> argv;
  // argv points into the strings of args, which must stay unchanged until the spawn; the list has
  // to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "convert", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void lumivox_fit(benchmark::State& state, const bench_file* file) {
  for (auto _ : state) {
    auto result = process_image(file->bytes, 1024);
    if (!result.ok()) state.SkipWithError(result.error.c_str());
    benchmark::DoNotOptimize(result.webp.data());
  }
}

void imagemagick_fit(benchmark::State& state, const bench_file* file) {
  // The .webp ending is what makes convert choose its output format. Each iteration overwrites the
  // same file.
  const fs::path out = file->path.parent_path() / (file->label + ".im.webp");
  for (auto _ : state)
    if (!run_convert(file->path, out)) state.SkipWithError("convert failed or is not installed");
}

// Collects the mean real time per image of every benchmark while printing as usual.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  // Failed runs and aggregate rows are left out. With repetitions, the last one's time stays in
  // the map.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        milliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  // Keyed by the name given at registration, without the suffixes the library adds for options
  // such as the minimum time, so main can look it up by label. Values are in milliseconds because
  // main registers each benchmark with that unit.
  std::map<std::string, double> milliseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const fs::path folder =
      fs::temp_directory_path() / ("lumivox-image-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  // Registration below keeps pointers to these elements, so the vector must not grow or go away
  // before the benchmarks have run.
  std::vector<bench_file> files = {
      {"jpeg_4000x3000", lumivox::image::bench::photo_jpeg(4000, 3000), folder / "photo.jpg"},
      {"png_2000x2000_rgba", lumivox::image::bench::photo_png_rgba(2000, 2000),
       folder / "cutout.png"},
  };
  for (auto& f : files) {
    std::ofstream(f.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.bytes.data()),
               static_cast<std::streamsize>(f.bytes.size()));
    benchmark::RegisterBenchmark(("process_image/" + f.label).c_str(), lumivox_fit, &f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
    // Real time is needed here because convert works in a child process, whose CPU time would not
    // count as this one's.
    benchmark::RegisterBenchmark(("imagemagick/" + f.label).c_str(), imagemagick_fit, &f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
  }
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fs::remove_all(folder);

  std::printf("\nTime per image, fitted into 1024 and encoded as WebP at quality 90:\n");
  for (const auto& f : files) {
    const auto ours = reporter.milliseconds.find("process_image/" + f.label);
    const auto theirs = reporter.milliseconds.find("imagemagick/" + f.label);
    // A benchmark that failed or was filtered out on the command line has no time, so its file
    // gets no ratio line.
    if (ours == reporter.milliseconds.end() || theirs == reporter.milliseconds.end()) continue;
    // The ratio is above 1 when process_image is faster: 300 ms against 100 ms prints 3.00.
    std::printf(
        "  %-20s process_image %8.1f ms   ImageMagick %8.1f ms   ImageMagick/process_image %.2f\n",
        f.label.c_str(), ours->second, theirs->second, theirs->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
