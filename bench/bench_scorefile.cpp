// Converting a sparse score file of NUL bytes (1 MiB and 1 GiB): the time it takes against a plain
// sequential read of the same file (as cat reads it), as a ratio whose goal is at most 1.15 for the
// 1 GiB file (the small one is mostly the cost of writing the new file), and the peak resident
// memory, which must stay flat however large the file is.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/test_device.h"
#include "linux/file_layer.h"
#include "scorefile/scorefile.h"

namespace {

namespace fs = std::filesystem;

// The process's peak resident set so far, in KiB.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// scoredat.tlv anew as `size` bytes of NUL with no data blocks behind them.
bool MakeSparseFile(off_t size) {
  const int fd = open("scoredat.tlv", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool sized = ftruncate(fd, size) == 0;
  return close(fd) == 0 && sized;
}

using Clock = std::chrono::steady_clock;

// Seconds since `start`.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads scoredat.tlv from start to end in 128 KiB reads and does nothing with the bytes, as cat
// to /dev/null would: the floor for any pass over the file. False when a read fails.
bool PlainRead() {
  const int fd = open("scoredat.tlv", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  static std::vector<char> buffer(128 * 1024);
  ssize_t got;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
  }
  close(fd);
  return got == 0;
}

// Each iteration makes the sparse file and reads it once untimed, then times a plain read of it and
// its conversion, both from the page cache; the conversion's time is the benchmark's, the plain
// read's and the ratio are counters.
void ConvertSparseNulFile(benchmark::State& state) {
  const off_t size = static_cast<off_t>(state.range(0));
  std::string pattern = (fs::temp_directory_path() / "tolv_bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("cannot make a working directory");
    return;
  }
  const fs::path back = fs::current_path();
  fs::current_path(pattern);
  console::TestDevice device;
  console::Start(device);

  // The plain read's own buffer is in use before memory is measured.
  bool converted = MakeSparseFile(size) && PlainRead();
  const long before = PeakResidentKiB();
  double plainSeconds = 0, convertSeconds = 0;
  for (auto _ : state) {
    // The first pass over a new sparse file fills the page cache; both timed passes come after.
    converted = MakeSparseFile(size) && PlainRead() && converted;
    Clock::time_point start = Clock::now();
    converted = PlainRead() && converted;
    plainSeconds += SecondsSince(start);
    start = Clock::now();
    scorefile::UpgradeScoreFile(scorefile::linuxfs::Layer);
    const double seconds = SecondsSince(start);
    convertSeconds += seconds;
    state.SetIterationTime(seconds);
    // The first name is 40 NUL bytes, the rest of the file is passed over: 240 bytes written.
    converted = fs::file_size("scoredat.tlv") == 240 && converted;
  }
  const long after = PeakResidentKiB();

  fs::current_path(back);
  fs::remove_all(pattern);
  if (!converted || !device.Tones.empty()) {
    state.SkipWithError("the file was not converted");
    return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  state.counters["plain_read_ms"] = 1000 * plainSeconds / static_cast<double>(state.iterations());
  state.counters["ratio_to_plain_read"] = convertSeconds / plainSeconds;
  state.counters["peak_rss_kib"] = static_cast<double>(after);
  state.counters["rss_growth_kib"] = static_cast<double>(after - before);
}

BENCHMARK(ConvertSparseNulFile)
    ->Arg(std::int64_t{1} << 20)
    ->Arg(std::int64_t{1} << 30)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
