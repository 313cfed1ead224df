// The terminal benchmark's helper: whole runs on the terminal device in a pseudo-terminal, 80 x 25.
//
// Usage: bench_terminal convert|abort [TERM [FILE]]
//        bench_terminal cpu PROGRAM [TERM [RUNS]]
//
// convert, abort: one run of the upgrade in a scratch folder with an old-layout score file, TERM
// (xterm-256color unless given), in a child of this program whose device counts the frames the
// console hands it; ENTER (convert) or "x" ENTER (abort) is typed once the prompt waits. Reports
// the bytes written for the frames and the bytes the line carried for them (after the tty's
// mapping of line feeds), against the floor (a lower bound, on the line, that the terminal's
// entry allows for the same frames) and a full repaint of every frame, both priced on the
// conversion run only; the frames whose floor is above what the line carried for them (none, for
// a floor that is a bound), the writes per frame, CPU time against wall time, and the clock
// waits' cost and wake-ups. With BENCH_RAW_LF set, the tty sends line feeds as they are. FILE,
// when given, receives every byte sent to the terminal. With BENCH_FRAME_TRACE naming a file,
// each frame's floor, the bytes the device wrote for it and those the line carried are added to
// that file, one line a frame.
//
// cpu: the CPU time (user and system) of PROGRAM itself, a conversion run on a pseudo-terminal
// (ENTER typed ahead) and `PROGRAM --version` on one, RUNS times each (5 unless given), and
// the least and the median of each: a whole run against the cost of the process's own start.
//
// Prints key=value lines.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/terminal_floor.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/platform.h"
#include "flow/flow.h"
#include "linux/file_layer.h"
#include "posix/platform.h"
#include "posix/system_encoding.h"
#include "terminal/frame_writer.h"
#include "terminal/terminal_device.h"
#include "terminal/terminfo.h"
#include "tests/support/files.h"
#include "tests/support/score_files.h"
#include "tests/support/spawn.h"

namespace {

// The descriptors of the counting child beyond its terminal: where it says that the prompt
// waits, and where its counts go.
constexpr int NotifyFd = 3, ResultFd = 4;

// Written to the terminal around each frame's write by the counting child, and taken out of
// the stream by the parent: what lies between is what the line carried for that frame; the end
// names the frame's floor and the bytes written for it. Application program commands, which the
// writer never sends.
constexpr std::string_view FrameStart = "\x1b_tolv-bench frame\x1b\\";
constexpr std::string_view FrameEndOpen = "\x1b_tolv-bench end ";
constexpr std::string_view FrameEndClose = "\x1b\\";

// The time of `clock` in seconds.
double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The bytes of a terminfo string with parameters, or 0 where the terminal has none.
std::size_t CapabilityBytes(const char* name, int a = 0, int b = 0) {
  return terminal::Parameters(terminal::StringCap(name), a, b).size();
}

// The length of `code` in UTF-8 (the glyphs are all below U+10000).
std::size_t Utf8Bytes(char32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : 3; }

// What a renderer that repaints every cell of every frame would send for `screen`: each row
// addressed, the colours set wherever the attribute changes, every glyph, and the cursor placed.
std::size_t FullRepaintBytes(const console::Screen& screen) {
  const terminal::Palette palette{16};
  std::size_t bytes = CapabilityBytes("sgr0");
  for (int r = 0; r < console::Rows; ++r) {
    bytes += CapabilityBytes("cup", r, 0);
    int last = -1;
    for (const console::Cell& cell : screen.Cells[r]) {
      if (cell.Attribute != last) {
        const auto style = terminal::StyleOf(cell.Attribute, palette);
        bytes +=
            CapabilityBytes("setaf", style.Foreground) + CapabilityBytes("setab", style.Background);
        if (style.Blink) bytes += CapabilityBytes("blink");
        last = cell.Attribute;
      }
      bytes += Utf8Bytes(console::Cp437Glyph(cell.Character));
    }
  }
  return bytes + CapabilityBytes("cup", screen.CursorRow - 1, screen.CursorColumn - 1);
}

// What the clock waits cost: CPU and wall time from the first clock read to the last.
struct WaitCost {
  console::ClockTime (*Inner)(void* context) = nullptr;
  long Reads = 0;
  double FirstCpu = 0, FirstWall = 0, LastCpu = 0, LastWall = 0;
};
WaitCost Waits;

// Wake-ups during the clock waits: the voluntary context switches (each sleep or blocking poll
// that ends) from the first clock read to the last.
struct WaitWakeups {
  long First = 0, Last = 0;
};
WaitWakeups Wakeups;

long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// The platform's clock, timed.
console::ClockTime TimedClock(void* context) {
  const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  const double wall = Seconds(CLOCK_MONOTONIC);
  const long switches = VoluntarySwitches();
  if (Waits.Reads++ == 0) {
    Waits.FirstCpu = cpu;
    Waits.FirstWall = wall;
    Wakeups.First = switches;
  }
  // The last read is timed to its end: a read may itself wait for the next second.
  const console::ClockTime time = Waits.Inner(context);
  Waits.LastCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  Waits.LastWall = Seconds(CLOCK_MONOTONIC);
  Wakeups.Last = VoluntarySwitches();
  return time;
}

// The write calls this process has made, from the kernel's count.
long WriteCalls(const char* which = "syscw:") {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == which) return value;
  }
  return -1;
}

void WriteOut(int fd, std::string_view bytes) {
  [[maybe_unused]] ssize_t n = write(fd, bytes.data(), bytes.size());
}

// Passes everything to the terminal device and counts the frames the console hands it, with
// what the floor and a full repaint of each would have cost, and the writes each took.
class CountingDevice : public console::Device {
 public:
  // `priceFloor`: the floor and the full repaint are priced too (CPU time the run then shows).
  CountingDevice(console::Device& inner, bool priceFloor) : Inner(inner), PriceFloor(priceFloor) {}

  void LoadScreen(console::Screen& screen) override { Inner.LoadScreen(screen); }
  void Draw(const console::Screen& screen) override {
    if (Frames == 0) {
      termios modes{};
      const bool lineFeedReturns =
          tcgetattr(1, &modes) == 0 && (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
      terminal::SetUpWriter(Tables, posix::SystemEncoding(), lineFeedReturns);
    }
    ++Frames;
    const std::size_t floor =
        PriceFloor
            ? bench::FloorBytes(Tables.Profile, Tables.Shown.Head.Lines, Tables.Shown.Head.Cols,
                                Frames == 1 ? nullptr : &Previous, screen)
            : 0;
    if (PriceFloor) RepaintBytes += FullRepaintBytes(screen);
    Floor += floor;
    Previous = screen;
    WriteOut(1, FrameStart);
    const long before = WriteCalls(), bytesBefore = WriteCalls("wchar:");
    Inner.Draw(screen);
    Writes += WriteCalls() - before;
    const long wrote = WriteCalls("wchar:") - bytesBefore;
    FrameBytes += wrote;
    const std::string end = std::string(FrameEndOpen) + std::to_string(floor) + " " +
                            std::to_string(wrote) + std::string(FrameEndClose);
    WriteOut(1, end);
  }
  void Text(std::string_view bytes) override { Inner.Text(bytes); }
  console::Key ReadKey() override {
    if (!Prompted) {
      Prompted = true;
      WriteOut(NotifyFd, "k");
    }
    return Inner.ReadKey();
  }
  bool TakeBreak() override { return Inner.TakeBreak(); }
  void Tone(unsigned hz) override { Inner.Tone(hz); }
  void Bell() override { Inner.Bell(); }
  void Finish(const console::Screen& screen, const console::RunEnd& end, std::string_view trailing,
              const console::Screen& beforeTrailing) override {
    Inner.Finish(screen, end, trailing, beforeTrailing);
    char line[512];
    const int n = std::snprintf(
        line, sizeof line,
        "frames=%ld\nfull_repaint_bytes=%zu\nfloor_bytes=%zu\nframe_writes=%ld\n"
        "clock_reads=%ld\nwait_cpu_seconds=%.4f\nwait_wall_seconds=%.4f\n"
        "wait_wakeups=%ld\nframe_bytes=%ld\n",
        Frames, RepaintBytes, Floor, Writes, Waits.Reads, Waits.LastCpu - Waits.FirstCpu,
        Waits.LastWall - Waits.FirstWall, Wakeups.Last - Wakeups.First, FrameBytes);
    WriteOut(ResultFd, std::string_view(line, static_cast<std::size_t>(n)));
  }

 private:
  console::Device& Inner;
  bool PriceFloor;
  bool Prompted = false;
  long Frames = 0;
  std::size_t RepaintBytes = 0;
  std::size_t Floor = 0;
  long Writes = 0;
  long FrameBytes = 0;           // the bytes written for the frames, as the program writes them
  terminal::FrameWriter Tables;  // the glyphs, pens and capabilities the floor prices
  console::Screen Previous;
};

// The counting child, on the pseudo-terminal (0 and 1), with the notify and result pipes.
int RunCountingChild(const std::string& mode) {
  console::PlatformCalls platform = posix::PosixPlatform();
  Waits.Inner = platform.ReadClock;
  platform.ReadClock = TimedClock;
  auto terminal = terminal::OpenTerminalDevice();
  if (!terminal) return 98;
  CountingDevice counting(*terminal, mode == "convert");
  console::Start(counting, platform);
  return flow::RunUpgrade(linuxos::Layer(linuxos::SystemCalls()));
}

// A scratch folder with an old-layout score file in it; empty when none could be made.
std::filesystem::path ScratchWithScoreFile() {
  char scratch[] = "/tmp/tolv-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr) return {};
  testsupport::WriteFile(std::filesystem::path(scratch) / "scoredat.tlv",
                         testsupport::OldScoreFile());
  return scratch;
}

// A pseudo-terminal of 80 x 25; false when none could be had.
bool OpenTerminal(int& master, int& slave) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  return openpty(&master, &slave, nullptr, nullptr, &size) == 0;
}

int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One counted run (convert or abort), reported.
int CountedRun(const std::string& mode, const char* term, const char* dumpPath) {
  const std::filesystem::path scratch = ScratchWithScoreFile();
  int master = -1, slave = -1;
  if (scratch.empty() || !OpenTerminal(master, slave)) return 1;
  // BENCH_RAW_LF: the tty sends a line feed as it is, without the carriage return it adds by
  // default (onlcr).
  if (getenv("BENCH_RAW_LF") != nullptr) {
    termios modes{};
    if (tcgetattr(slave, &modes) == 0) {
      modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
      tcsetattr(slave, TCSANOW, &modes);
    }
  }
  int notify[2], result[2];
  if (pipe2(notify, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0) return 1;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);

  testsupport::SpawnSetup setup;
  setup.Program = "/proc/self/exe";
  setup.Name = "bench_terminal";
  setup.Arguments = {"child", mode};
  setup.Folder = scratch.string();
  setup.Descriptors = {slave, slave, null};
  setup.Passed = {notify[1], result[1]};
  setup.OwnTerminal = true;
  setup.Environment = {std::string("TERM=") + term, "LC_ALL=C.UTF-8"};
  const double start = Seconds(CLOCK_MONOTONIC);
  const pid_t child = testsupport::Spawn(setup);
  close(slave);
  close(null);
  close(notify[1]);
  close(result[1]);

  // Read all the child sends to the terminal; answer the prompt once it waits.
  std::string stream, results;
  bool masterOpen = true, notifyOpen = true, resultOpen = true;
  while (masterOpen || resultOpen) {
    pollfd fds[3] = {{masterOpen ? master : -1, POLLIN, 0},
                     {notifyOpen ? notify[0] : -1, POLLIN, 0},
                     {resultOpen ? result[0] : -1, POLLIN, 0}};
    if (poll(fds, 3, 30000) <= 0) break;
    char buffer[65536];
    if (fds[0].revents != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) {
        masterOpen = false;
      } else {
        stream.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read(notify[0], buffer, sizeof buffer);
      if (n <= 0) {
        notifyOpen = false;
      } else {
        WriteOut(master, mode == "convert" ? "\r" : "x\r");
      }
    }
    if (fds[2].revents != 0) {
      const ssize_t n = read(result[0], buffer, sizeof buffer);
      if (n <= 0) {
        resultOpen = false;
      } else {
        results.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double wall = Seconds(CLOCK_MONOTONIC) - start;
  close(master);

  // The markers out of the stream; what each pair held is a frame as the line carried it. A
  // floor above what the line carried for a frame is no lower bound.
  std::string sent;
  long lineBytes = 0, floorAbove = 0, frame = 0;
  FILE* trace =
      getenv("BENCH_FRAME_TRACE") ? std::fopen(getenv("BENCH_FRAME_TRACE"), "a") : nullptr;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t open = stream.find(FrameStart, at);
    if (open == std::string::npos) {
      sent.append(stream, at);
      break;
    }
    sent.append(stream, at, open - at);
    const std::size_t body = open + FrameStart.size();
    const std::size_t end = std::min(stream.find(FrameEndOpen, body), stream.size());
    const std::size_t close = std::min(stream.find(FrameEndClose, end), stream.size());
    sent.append(stream, body, end - body);
    const long line = static_cast<long>(end - body);
    long floor = 0, wrote = 0;
    if (end < stream.size())
      std::sscanf(stream.c_str() + end + FrameEndOpen.size(), "%ld %ld", &floor, &wrote);
    lineBytes += line;
    if (floor > line) ++floorAbove;
    if (trace != nullptr)
      std::fprintf(trace, "%ld floor=%ld wrote=%ld line=%ld\n", ++frame, floor, wrote, line);
    at = close + FrameEndClose.size();
  }
  if (trace != nullptr) std::fclose(trace);
  if (dumpPath != nullptr) testsupport::WriteFile(dumpPath, sent);

  const std::string file = testsupport::ReadFile(scratch / "scoredat.tlv");
  std::printf(
      "mode=%s\nexit=%d\nbytes_sent=%zu\nframe_line_bytes=%ld\nfloor_above_frames=%ld\n%s"
      "cpu_seconds=%.4f\nwall_seconds=%.4f\nconverted=%d\n",
      mode.c_str(), ExitCode(status), sent.size(), lineBytes, floorAbove, results.c_str(),
      CpuSeconds(usage), wall, testsupport::IsConverted(file) ? 1 : 0);
  std::filesystem::remove_all(scratch);
  return 0;
}

// One run of `program` on a pseudo-terminal of its own: a conversion with ENTER typed ahead, or
// --version. Its CPU time (user and system) in seconds, or a negative one when it did not end as
// it should.
double CpuOfRun(const std::string& program, const char* term, bool version) {
  const std::filesystem::path scratch = ScratchWithScoreFile();
  int master = -1, slave = -1;
  if (scratch.empty() || !OpenTerminal(master, slave)) return -1;
  // Typed ahead, it waits in the terminal's queue for the prompt.
  if (!version) WriteOut(master, "\r");
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  testsupport::SpawnSetup setup;
  setup.Program = program;
  if (version) setup.Arguments = {"--version"};
  setup.Folder = scratch.string();
  setup.Descriptors = {slave, slave, null};
  setup.OwnTerminal = true;
  setup.Environment = {std::string("TERM=") + term, "LC_ALL=C.UTF-8"};
  const pid_t child = testsupport::Spawn(setup);
  close(slave);
  close(null);
  char buffer[65536];
  for (pollfd in{master, POLLIN, 0}; poll(&in, 1, 30000) > 0;) {
    if (read(master, buffer, sizeof buffer) <= 0) break;
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  close(master);
  const bool converted = testsupport::IsConverted(testsupport::ReadFile(scratch / "scoredat.tlv"));
  std::filesystem::remove_all(scratch);
  if (ExitCode(status) != 0 || converted == version) return -1;
  return CpuSeconds(usage);
}

double Least(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The CPU of `runs` conversion runs and `runs` starts for --version, taken in turns: the least
// and the median of each. User and system time are taken together: the kernel splits them by
// samples.
int CpuRuns(const std::string& program, const char* term, int runs) {
  std::vector<double> run, version;
  for (int k = 0; k < runs; ++k) {
    for (bool v : {false, true}) {
      const double cpu = CpuOfRun(program, term, v);
      if (cpu < 0) {
        std::printf("failed=%s\n", v ? "version" : "run");
        return 1;
      }
      (v ? version : run).push_back(cpu);
    }
  }
  std::printf(
      "run_cpu_ms=%.3f\nversion_cpu_ms=%.3f\nrun_cpu_median_ms=%.3f\nversion_cpu_median_ms=%.3f\n"
      "runs=%d\n",
      1000 * Least(run), 1000 * Least(version), 1000 * Median(run), 1000 * Median(version), runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "child" && argc > 2) return RunCountingChild(argv[2]);
  if (mode == "cpu" && argc > 2)
    return CpuRuns(std::filesystem::absolute(argv[2]).string(),
                   argc > 3 ? argv[3] : "xterm-256color", argc > 4 ? atoi(argv[4]) : 5);
  if (mode != "convert" && mode != "abort") {
    std::fprintf(stderr,
                 "usage: bench_terminal convert|abort [TERM [FILE]]\n"
                 "       bench_terminal cpu PROGRAM [TERM [RUNS]]\n");
    return 2;
  }
  return CountedRun(mode, argc > 2 ? argv[2] : "xterm-256color", argc > 3 ? argv[3] : nullptr);
}
