// The conversion of a 1 GiB score file as the operator pays for it, against cat reading the same
// file: a sparse file of NUL bytes (one name and its line's rest passed over), and a name followed
// by lines of blanks (empty lines, lines of spaces, of tabs, of both: the blanks before a value
// passed over). Each case prints one ratio, the conversion's CPU time (the freeing of the old file
// by the rename included, and also shown apart) over cat's, against one goal; a plain read in this
// process beside it, which must be as fast as cat; and the peak resident memory, which must stay
// flat however large the file is. Exits non-zero when a case misses a goal, as bench/run does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/test_device.h"
#include "linux/file_layer.h"
#include "scorefile/scorefile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The goal, for the conversion against cat and for the plain read against cat: at most 1.10 times
// cat's CPU time, and for the conversion 10 ms more (what it does besides the pass over the bytes:
// the new file written and flushed, the old one's pages freed).
constexpr double Goal = 1.10, Allowance = 0.010;
constexpr int Runs = 7;
constexpr std::int64_t FileSize = std::int64_t{1} << 30;
constexpr const char* ScoreFile = "scoredat.tlv";

// What the file under test holds after its first line "Name" and CR LF (the sparse file has no
// first line): its lines, repeated up to the size.
struct Content {
  const char* Name;
  std::string_view Line;  // empty for the sparse file of NUL bytes
};

const std::array<Content, 5> Contents = {{
    {"sparse_nul", ""},
    {"empty_lines", "\r\n"},
    {"space_lines", "                                                              \r\n"},
    {"tab_lines",
     "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
     "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\r\n"},
    {"mixed_lines",
     " \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t "
     "\t \t\r\n"},
}};

// The figures of one case, medians over its paired runs, for the summary that main prints.
struct Result {
  const char* Name;
  double CatMs, PlainMs, ConvertMs, FreeingMs, FreeingWallMs;
  double Ratio, GoalRatio, PlainToCat;  // the conversion's and the plain read's over cat's
  long PeakKiB, GrowthKiB;
};
std::vector<Result> Results;
bool Unmeasured = false;  // a case could not be measured

// The plain read's buffer, and the one the files are read through when they are made: 128 KiB on a
// page boundary, as cat's (a buffer a few bytes past a page boundary makes the kernel's copy
// into it several times slower on some processors, and the baseline with it).
alignas(4096) std::array<char, std::size_t{128} * 1024> PageBuffer;

double Seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

double Now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return Seconds(t);
}

// The CPU time of this thread, in user mode and in the kernel on its behalf: what the process
// works for, whatever else the machine runs meanwhile.
double ThreadCpu() { return Now(CLOCK_THREAD_CPUTIME_ID); }

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"), or -1.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = -1;
  while (status >> key) {
    if (key == field + ":") {
      status >> value;
      return value;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

// Starts the peak resident set anew at what is resident now.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Reads the score file from start to end through PageBuffer and does nothing with the bytes, as
// cat to /dev/null does; the CPU seconds it took, or -1 when a read fails.
double PlainRead() {
  const double start = ThreadCpu();
  const int fd = open(ScoreFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got;
  while ((got = read(fd, PageBuffer.data(), PageBuffer.size())) > 0) {
  }
  close(fd);
  return got == 0 ? ThreadCpu() - start : -1;
}

// cat reading the score file into /dev/null; the CPU seconds of the whole process (its start, about
// a millisecond, and its writes to /dev/null included), or -1 when it fails.
double CatCpu() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string cat = "cat", file = ScoreFile;
  char* argv[] = {cat.data(), file.data(), nullptr};
  pid_t pid;
  const int started = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// The score file anew, as a file that has been on the disk for a while and was read since: its
// bytes written and flushed, its pages dropped, then read once, so that the page cache holds them
// as a read from the disk leaves them (the freeing of pages that a write has just made costs up to
// ten times more, and depends on the size of the writes that made them).
bool MakeScoreFile(const Content& content, std::int64_t size) {
  const int fd = open(ScoreFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool made = true;
  if (content.Line.empty()) {
    made = ftruncate(fd, size) == 0;
  } else {
    static std::string lines;
    lines.clear();
    while (lines.size() < (std::size_t{1} << 20)) lines += content.Line;
    const std::string_view first = "Name\r\n";
    made = write(fd, first.data(), first.size()) == static_cast<ssize_t>(first.size());
    for (std::int64_t left = size - static_cast<std::int64_t>(first.size()); made && left > 0;) {
      const std::size_t part = static_cast<std::size_t>(
          std::min<std::int64_t>(left, static_cast<std::int64_t>(lines.size())));
      made = write(fd, lines.data(), part) == static_cast<ssize_t>(part);
      left -= static_cast<std::int64_t>(part);
    }
  }
  made = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && made;
  return close(fd) == 0 && made && PlainRead() >= 0;
}

// The file layer's calls, with the rename and every close after it timed: the old file's pages
// are freed in whichever of them lets go of it last.
bool Renamed = false;
double FreeingCpu = 0, FreeingWall = 0;

template <typename Call>
int Timed(Call call) {
  const double cpu = ThreadCpu(), wall = Now(CLOCK_MONOTONIC);
  const int result = call();
  FreeingCpu += ThreadCpu() - cpu;
  FreeingWall += Now(CLOCK_MONOTONIC) - wall;
  return result;
}

int TimedRenameAt(int fromFolder, const char* from, int toFolder, const char* to) {
  Renamed = true;
  return Timed([&] { return linuxos::SystemCalls().RenameAt(fromFolder, from, toFolder, to); });
}

int TimedClose(int fd) {
  if (!Renamed) return linuxos::SystemCalls().Close(fd);
  return Timed([&] { return linuxos::SystemCalls().Close(fd); });
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each iteration makes the file (untimed), has cat and the plain read each read it once, in turn
// first, then converts it: the paired ratios of one iteration are taken on the same file at nearly
// the same moment, and their medians are what a pass slowed by another process moves least.
void ConvertScoreFile(benchmark::State& state, const Content& content) {
  std::string pattern = (fs::temp_directory_path() / "tolv_bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("cannot make a working directory");
    Unmeasured = true;
    return;
  }
  const fs::path back = fs::current_path();
  fs::current_path(pattern);
  console::TestDevice device;
  console::Start(device);
  linuxos::FileCalls timed = linuxos::SystemCalls();
  timed.RenameAt = TimedRenameAt;
  timed.Close = TimedClose;
  const scorefile::FileLayer layer = linuxos::Layer(timed);

  // A small file first: whatever the reader, the plain read and cat's start touch is resident
  // before memory is measured.
  bool converted = MakeScoreFile(content, 1 << 20) && PlainRead() >= 0 && CatCpu() >= 0;
  scorefile::UpgradeScoreFile(layer);
  std::vector<double> cat, plain, convert, freeing, freeingWall, ratio, plainToCat;
  const long before = StatusKiB("VmRSS");
  ResetPeakResident();
  for (auto _ : state) {
    converted = MakeScoreFile(content, FileSize) && converted;
    double catCpu, plainCpu;
    if (plain.size() % 2 == 0) {
      catCpu = CatCpu();
      plainCpu = PlainRead();
    } else {
      plainCpu = PlainRead();
      catCpu = CatCpu();
    }
    Renamed = false;
    FreeingCpu = FreeingWall = 0;
    const double start = ThreadCpu();
    scorefile::UpgradeScoreFile(layer);
    const double convertCpu = ThreadCpu() - start;
    state.SetIterationTime(convertCpu);
    converted = catCpu > 0 && plainCpu > 0 && Renamed && converted;
    converted = fs::file_size(ScoreFile) == (content.Line.empty() ? 240 : 204) && converted;
    cat.push_back(catCpu);
    plain.push_back(plainCpu);
    convert.push_back(convertCpu);
    freeing.push_back(FreeingCpu);
    freeingWall.push_back(FreeingWall);
    ratio.push_back(convertCpu / catCpu);
    plainToCat.push_back(plainCpu / catCpu);
  }
  const long peak = StatusKiB("VmHWM");

  fs::current_path(back);
  fs::remove_all(pattern);
  if (!converted || !device.Tones.empty()) {
    state.SkipWithError("the file was not converted");
    Unmeasured = true;
    return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FileSize);
  const Result result{content.Name,           1000 * Median(cat),
                      1000 * Median(plain),   1000 * Median(convert),
                      1000 * Median(freeing), 1000 * Median(freeingWall),
                      Median(ratio),          Goal + Allowance / Median(cat),
                      Median(plainToCat),     peak,
                      peak - before};
  state.counters["cat_cpu_ms"] = result.CatMs;
  state.counters["plain_cpu_ms"] = result.PlainMs;
  state.counters["freeing_cpu_ms"] = result.FreeingMs;
  state.counters["ratio"] = result.Ratio;
  state.counters["peak_rss_kib"] = static_cast<double>(result.PeakKiB);
  Results.push_back(result);
}

// The figures of every case, and a line for each goal missed; true when none was.
bool PrintSummary() {
  std::printf(
      "\nConversion of 1 GiB as the operator pays for it (CPU time; the freeing of the old file by "
      "the rename\nincluded, and shown apart), against cat reading the same file; medians of %d "
      "paired runs.\nGoal: at most %.2f times cat's CPU and %.0f ms; the plain read at most %.2f "
      "times cat's.\n",
      Runs, Goal, 1000 * Allowance, Goal);
  std::printf("  %-12s %7s %9s %9s %11s %11s %11s %6s %6s %9s %10s\n", "content", "cat ms",
              "plain ms", "plain/cat", "convert ms", "freeing ms", "(wall ms)", "ratio", "goal",
              "peak KiB", "growth KiB");
  bool met = true;
  for (const Result& r : Results) {
    std::printf("  %-12s %7.1f %9.1f %9.3f %11.1f %11.1f %11.1f %6.3f %6.3f %9ld %10ld\n", r.Name,
                r.CatMs, r.PlainMs, r.PlainToCat, r.ConvertMs, r.FreeingMs, r.FreeingWallMs,
                r.Ratio, r.GoalRatio, r.PeakKiB, r.GrowthKiB);
  }
  for (const Result& r : Results) {
    if (r.PlainToCat > Goal) {
      std::printf("MISSED: %s: the plain read takes more than %.2f times cat's CPU\n", r.Name,
                  Goal);
      met = false;
    }
    if (r.Ratio > r.GoalRatio) {
      std::printf("MISSED: %s: the conversion takes more than %.2f times cat's CPU and %.0f ms\n",
                  r.Name, Goal, 1000 * Allowance);
      met = false;
    }
    // A reader whose memory grew with the file would add up to the file's size.
    if (r.GrowthKiB > 256) {
      std::printf("MISSED: %s: the peak resident memory grew by %ld KiB\n", r.Name, r.GrowthKiB);
      met = false;
    }
  }
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Content& content : Contents) {
    benchmark::RegisterBenchmark((std::string("ConvertScoreFile/") + content.Name).c_str(),
                                 ConvertScoreFile, content)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(Runs);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const bool met = PrintSummary();
  if (Unmeasured || Results.empty()) {
    std::printf("MISSED: a case could not be measured\n");
    return 1;
  }
  return met ? 0 : 1;
}
