// Converting a sparse score file of NUL bytes (1 MiB and 1 GiB): the time it takes, and the peak
// resident memory, which must stay flat however large the file is.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "console/test_device.h"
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

  const long before = PeakResidentKiB();
  bool converted = true;
  for (auto _ : state) {
    state.PauseTiming();
    converted = MakeSparseFile(size) && converted;
    state.ResumeTiming();
    scorefile::UpgradeScoreFile();
    state.PauseTiming();
    // The first name is 40 NUL bytes, the rest of the file is passed over: 240 bytes written.
    converted = fs::file_size("scoredat.tlv") == 240 && converted;
    state.ResumeTiming();
  }
  const long after = PeakResidentKiB();

  fs::current_path(back);
  fs::remove_all(pattern);
  if (!converted || !device.Tones.empty()) {
    state.SkipWithError("the file was not converted");
    return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  state.counters["peak_rss_kib"] = static_cast<double>(after);
  state.counters["rss_growth_kib"] = static_cast<double>(after - before);
}

BENCHMARK(ConvertSparseNulFile)
    ->Arg(std::int64_t{1} << 20)
    ->Arg(std::int64_t{1} << 30)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
