// Converting a score file against a plain sequential read of the same file (as cat reads it): a
// sparse file of NUL bytes (1 MiB and 1 GiB: one name and its line's rest passed over) and a file
// of one name and then blank lines (256 MiB: the blanks before a value passed over). The time is a
// ratio to the plain read, whose goal is at most 1.10 for the large files (the 1 MiB one is mostly
// the cost of writing the new file), and the peak resident memory, which must stay flat however
// large the file is.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// What the file under test holds.
enum class Content : std::int64_t {
  SparseNul,   // `size` bytes of NUL with no data blocks behind them
  BlankLines,  // "Name" and CR LF, then CR LF up to `size` bytes
};

// scoredat.tlv anew as `size` bytes of `content`.
bool MakeScoreFile(Content content, off_t size) {
  const int fd = open("scoredat.tlv", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool made = true;
  if (content == Content::SparseNul) {
    made = ftruncate(fd, size) == 0;
  } else {
    static std::string lines;
    if (lines.empty()) {
      for (int i = 0; i < 512 * 1024; ++i) lines += "\r\n";
    }
    const std::string first = "Name\r\n";
    made = write(fd, first.data(), first.size()) == static_cast<ssize_t>(first.size());
    for (off_t left = size - static_cast<off_t>(first.size()); made && left > 0;) {
      const std::size_t part = std::min<off_t>(left, static_cast<off_t>(lines.size()));
      made = write(fd, lines.data(), part) == static_cast<ssize_t>(part);
      left -= static_cast<off_t>(part);
    }
  }
  return close(fd) == 0 && made;
}

// The size of the new file: the first name is 40 NUL bytes, or "Name", the rest are empty.
std::uintmax_t ConvertedSize(Content content) { return content == Content::SparseNul ? 240 : 204; }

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

// Each iteration makes the file and reads it once untimed, then times a plain read of it and its
// conversion, both from the page cache; the conversion's time is the benchmark's, the plain read's
// and the ratio of the two are counters (many iterations, since the machine may be shared).
void ConvertScoreFile(benchmark::State& state) {
  const Content content = static_cast<Content>(state.range(0));
  const off_t size = static_cast<off_t>(state.range(1));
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
  bool converted = MakeScoreFile(content, size) && PlainRead();
  const long before = PeakResidentKiB();
  double plainSeconds = 0, convertSeconds = 0, releaseSeconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    // The first pass over a new file fills the page cache; both timed passes come after.
    converted = MakeScoreFile(content, size) && PlainRead() && converted;
    Clock::time_point start = Clock::now();
    converted = PlainRead() && converted;
    const double plain = SecondsSince(start);
    plainSeconds += plain;
    // The old file stays open here until the conversion is timed: the file system frees its
    // pages when its last name and descriptor go, which is the cost of removing a file, not of
    // reading it, and is timed apart.
    const int old = open("scoredat.tlv", O_RDONLY | O_CLOEXEC);
    start = Clock::now();
    scorefile::UpgradeScoreFile(linuxos::Layer(linuxos::SystemCalls()));
    const double seconds = SecondsSince(start);
    convertSeconds += seconds;
    ratios.push_back(seconds / plain);
    state.SetIterationTime(seconds);
    start = Clock::now();
    converted = old >= 0 && close(old) == 0 && converted;
    releaseSeconds += SecondsSince(start);
    converted = fs::file_size("scoredat.tlv") == ConvertedSize(content) && converted;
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
  // The median of the paired ratios: a pass slowed by another process on the machine moves it
  // less than it moves the sums.
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_to_plain_read"] = ratios[ratios.size() / 2];
  state.counters["ratio_of_sums"] = convertSeconds / plainSeconds;
  state.counters["old_file_freed_ms"] =
      1000 * releaseSeconds / static_cast<double>(state.iterations());
  state.counters["peak_rss_kib"] = static_cast<double>(after);
  state.counters["rss_growth_kib"] = static_cast<double>(after - before);
}

BENCHMARK(ConvertScoreFile)
    ->ArgNames({"blank_lines", "bytes"})
    ->Args({static_cast<std::int64_t>(Content::SparseNul), std::int64_t{1} << 20})
    ->Args({static_cast<std::int64_t>(Content::SparseNul), std::int64_t{1} << 30})
    ->Args({static_cast<std::int64_t>(Content::BlankLines), std::int64_t{1} << 28})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

}  // namespace
