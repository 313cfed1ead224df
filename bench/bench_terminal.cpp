// The terminal benchmark's helper: one whole run on the terminal device in a pseudo-terminal,
// reporting the bytes written for the frames against the floor (a lower bound that the terminal's
// entry allows for the same frames) and against a full repaint of every frame, the frames whose
// floor is above what was written (none, for a floor that is a bound), the writes per frame, and
// CPU time against wall time. With BENCH_RAW_LF set, the tty sends line feeds as they are.
//
// Usage: bench_terminal convert|abort [TERM [FILE]]
// The floor and the full repaint are priced on the conversion run only, in the same process.
// Runs the upgrade in a scratch folder with an old-layout score file, TERM (xterm-256color unless
// given), 80 x 25, and types ENTER (convert) or "x" ENTER (abort) once the prompt waits. Prints
// key=value lines; FILE, when given, receives every byte sent to the terminal. With
// BENCH_FRAME_TRACE naming a file, each frame's floor and the bytes the device wrote for it are
// added to that file, one line a frame.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <langinfo.h>
#include <termios.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/terminal_floor.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/platform.h"
#include "flow/flow.h"
#include "linux/file_layer.h"
#include "posix/platform.h"
#include "terminal/frame_writer.h"
#include "terminal/terminal_device.h"
#include "terminal/terminfo.h"

namespace {

// The time of `clock` in seconds.
double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The bytes of a terminfo string with parameters, or 0 where the terminal has none.
std::size_t CapabilityBytes(const char* name, int a = 0, int b = 0) {
  return console::terminal::Parameters(console::terminal::StringCap(name), a, b).size();
}

// The length of `code` in UTF-8 (the glyphs are all below U+10000).
std::size_t Utf8Bytes(char32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : 3; }

// What a renderer that repaints every cell of every frame would send for `screen`: each row
// addressed, the colours set wherever the attribute changes, every glyph, and the cursor placed.
std::size_t FullRepaintBytes(const console::Screen& screen) {
  const console::terminal::Palette palette{16};
  std::size_t bytes = CapabilityBytes("sgr0");
  for (int r = 0; r < console::Rows; ++r) {
    bytes += CapabilityBytes("cup", r, 0);
    int last = -1;
    for (const console::Cell& cell : screen.Cells[r]) {
      if (cell.Attribute != last) {
        const auto style = console::terminal::StyleOf(cell.Attribute, palette);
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

// Passes everything to the terminal device and counts the frames the console hands it, with
// what the floor and a full repaint of each would have cost, and the writes each took.
class CountingDevice : public console::Device {
 public:
  // `priceFloor`: the floor and the full repaint are priced too (CPU time the run then shows).
  CountingDevice(console::Device& inner, int notifyFd, int resultFd, bool priceFloor)
      : Inner(inner), NotifyFd(notifyFd), ResultFd(resultFd), PriceFloor(priceFloor) {}

  void LoadScreen(console::Screen& screen) override { Inner.LoadScreen(screen); }
  void Draw(const console::Screen& screen) override {
    if (Frames == 0) {
      termios modes{};
      const bool lineFeedReturns =
          tcgetattr(1, &modes) == 0 && (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
      console::terminal::SetUpWriter(Tables, std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0,
                                     lineFeedReturns);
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
    const long before = WriteCalls(), bytesBefore = WriteCalls("wchar:");
    Inner.Draw(screen);
    Writes += WriteCalls() - before;
    // A floor above what the writer wrote for a frame is no lower bound.
    const long wrote = WriteCalls("wchar:") - bytesBefore;
    if (PriceFloor && static_cast<long>(floor) > wrote) ++FloorAbove;
    FrameBytes += wrote;
    if (const char* trace = getenv("BENCH_FRAME_TRACE")) {
      if (FILE* f = std::fopen(trace, "a")) {
        std::fprintf(f, "%ld floor=%zu sent=%ld\n", Frames, floor,
                     WriteCalls("wchar:") - bytesBefore);
        std::fclose(f);
      }
    }
  }
  void Text(std::string_view bytes) override { Inner.Text(bytes); }
  console::Key ReadKey() override {
    if (!Prompted) {
      Prompted = true;
      [[maybe_unused]] ssize_t n = write(NotifyFd, "k", 1);
    }
    return Inner.ReadKey();
  }
  bool TakeBreak() override { return Inner.TakeBreak(); }
  void Tone(unsigned hz) override { Inner.Tone(hz); }
  void Bell() override { Inner.Bell(); }
  void Finish(const console::Screen& screen, const console::RunEnd& end, std::string_view trailing,
              const console::Screen& beforeTrailing) override {
    Inner.Finish(screen, end, trailing, beforeTrailing);
    char line[256];
    const int n =
        std::snprintf(line, sizeof line,
                      "frames=%ld\nfull_repaint_bytes=%zu\nfloor_bytes=%zu\nframe_writes=%ld\n"
                      "clock_reads=%ld\nwait_cpu_seconds=%.4f\nwait_wall_seconds=%.4f\n",
                      Frames, RepaintBytes, Floor, Writes, Waits.Reads,
                      Waits.LastCpu - Waits.FirstCpu, Waits.LastWall - Waits.FirstWall);
    [[maybe_unused]] ssize_t w = write(ResultFd, line, static_cast<std::size_t>(n));
    const int m = std::snprintf(line, sizeof line,
                                "wait_wakeups=%ld\nfloor_above_frames=%ld\nframe_bytes=%ld\n",
                                Wakeups.Last - Wakeups.First, FloorAbove, FrameBytes);
    [[maybe_unused]] ssize_t v = write(ResultFd, line, static_cast<std::size_t>(m));
  }

 private:
  console::Device& Inner;
  int NotifyFd, ResultFd;
  bool PriceFloor;
  bool Prompted = false;
  long Frames = 0;
  std::size_t RepaintBytes = 0;
  std::size_t Floor = 0;
  long Writes = 0;
  long FloorAbove = 0;  // frames whose floor is above the bytes written for them
  long FrameBytes = 0;  // the bytes written for the frames, as the program writes them
  console::terminal::FrameWriter Tables;  // the glyphs, pens and capabilities the floor prices
  console::Screen Previous;
};

// Ten entries of name, number, number, with CR LF line ends.
void WriteSampleScoreFile(const std::string& path) {
  std::string text;
  for (int k = 1; k <= 10; ++k) {
    text += "Player " + std::to_string(k) + "\r\n" + std::to_string(1000 * k) + "\r\n" +
            std::to_string(k) + "\r\n";
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The run itself, in the child, on the pseudo-terminal's slave side.
[[noreturn]] void RunChild(int slave, int notifyFd, int resultFd, const char* term,
                           bool priceFloor) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  if (slave > 2) close(slave);
  setenv("TERM", term, 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  int code = 99;
  {
    console::PlatformCalls platform = console::posix::PosixPlatform();
    Waits.Inner = platform.ReadClock;
    platform.ReadClock = TimedClock;
    auto terminal = console::OpenTerminalDevice();
    if (!terminal) _exit(98);
    CountingDevice counting(*terminal, notifyFd, resultFd, priceFloor);
    console::Start(counting, platform);
    code = flow::RunUpgrade(scorefile::linuxfs::Layer);
  }
  _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "convert" && mode != "abort") {
    std::fprintf(stderr, "usage: bench_terminal convert|abort [TERM [FILE]]\n");
    return 2;
  }
  const char* term = argc > 2 ? argv[2] : "xterm-256color";
  FILE* dump = argc > 3 ? std::fopen(argv[3], "wb") : nullptr;
  char scratch[] = "/tmp/tolv-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) return 1;
  const std::string scoreFile = std::string(scratch) + "/scoredat.tlv";
  WriteSampleScoreFile(scoreFile);

  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return 1;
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
  if (pipe(notify) != 0 || pipe(result) != 0) return 1;

  const double start = Seconds(CLOCK_MONOTONIC);
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    close(notify[0]);
    close(result[0]);
    RunChild(slave, notify[1], result[1], term, mode == "convert");
  }
  close(slave);
  close(notify[1]);
  close(result[1]);

  // Read all the child sends to the terminal; answer the prompt once it waits.
  long sent = 0;
  std::string results;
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
        sent += n;
        if (dump != nullptr) std::fwrite(buffer, 1, static_cast<std::size_t>(n), dump);
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read(notify[0], buffer, sizeof buffer);
      if (n <= 0) {
        notifyOpen = false;
      } else {
        const char* reply = mode == "convert" ? "\r" : "x\r";
        [[maybe_unused]] ssize_t w = write(master, reply, std::strlen(reply));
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
  if (dump != nullptr) std::fclose(dump);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double wall = Seconds(CLOCK_MONOTONIC) - start;
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

  FILE* f = std::fopen(scoreFile.c_str(), "rb");
  long fileBytes = 0;
  if (f != nullptr) {
    std::fseek(f, 0, SEEK_END);
    fileBytes = std::ftell(f);
    std::fclose(f);
  }
  std::printf(
      "mode=%s\nexit=%d\nbytes_sent=%ld\n%scpu_seconds=%.4f\nwall_seconds=%.4f\nscore_file_bytes=%"
      "ld\n",
      mode.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), sent,
      results.c_str(), cpu, wall, fileBytes);
  unlink(scoreFile.c_str());
  rmdir(scratch);
  return 0;
}
