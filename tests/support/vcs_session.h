// A session on a real Linux virtual console for the end-to-end tests: a free console filled with
// a known pattern, the program started with it as its controlling terminal, keys typed with
// TIOCSTI, and the console's screen device read back. Needs root and a machine with virtual
// consoles; skips with a message elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/vt.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_screens.h"
#include "tests/support/spawn.h"

#ifndef TOLV_UP_PROGRAM
#error "TOLV_UP_PROGRAM must name the built program"
#endif

namespace vcs {

using Bytes = std::vector<std::uint8_t>;

// The pattern the console holds before the run: every character byte and many attributes.
inline std::uint8_t PatternCharacter(int r, int c) { return static_cast<std::uint8_t>(r * 80 + c); }
inline std::uint8_t PatternAttribute(int r, int c) {
  return static_cast<std::uint8_t>(r * 7 + c * 3 + 1);
}

// Cell (column, row), both from 1, of a screen device's bytes. The size is the console's as its
// tty has it: the header's column byte stops at 255.
struct Cells {
  Bytes Data;
  int RowCount = 0, ColumnCount = 0;
  int Rows() const { return RowCount; }
  int Columns() const { return ColumnCount; }
  int CursorColumn() const { return Data[2] + 1; }
  int CursorRow() const { return Data[3] + 1; }
  std::size_t Offset(int column, int row) const {
    return 4 + ((row - 1) * Columns() + (column - 1)) * 2;
  }
  std::uint8_t Character(int column, int row) const { return Data[Offset(column, row)]; }
  std::uint8_t Attribute(int column, int row) const { return Data[Offset(column, row) + 1]; }
  std::string Text(int row, int first, int last) const {
    std::string text;
    for (int c = first; c <= last; ++c) text += static_cast<char>(Character(c, row));
    return text;
  }
  // The top-left 80 x 25 as text lines, for failure messages.
  std::string Dump() const {
    std::ostringstream out;
    out << "cursor at " << CursorColumn() << "," << CursorRow() << "\n";
    for (int r = 1; r <= 25 && r <= Rows(); ++r) out << Text(r, 1, 80) << "\n";
    return out.str();
  }
};

using testsupport::ReadFile;

// The path of `name` on PATH that can be run, or "".
inline std::string FindProgram(const char* name) {
  const char* path = getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Waits up to `seconds` for `done`, looking every 20 ms; true once it holds.
inline bool WaitFor(double seconds, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The instructions and the prompt: row, attribute, text.
using testsupport::PromptRow;
using testsupport::PromptRows;

inline const char Farewell[] = "Thank you for using TOLVANE!";

// How strace shows the start of the 1000 Hz tone (timer divisor 1193): a tone of a given length.
inline constexpr char ToneStart[] = "KDMKTONE, ";

class VcsSession : public ::testing::Test {
 protected:
  // The lock on console n that every test run on this machine sees, a chroot's as well as the
  // host's: a name in the abstract socket namespace, which belongs to the network namespace that
  // a chroot shares with its host, where a lock file would lie in each one's own /run. Let go of
  // when the socket closes, also when the test dies. -1 while another run holds it.
  static int TakeConsoleName(int n) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "tolv_up-vt" + std::to_string(n);
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // The lock file under /run/lock that test builds before the name above took, held too so that a
  // run of such a build (another checkout's) never shares a console with this one: its descriptor,
  // -1 where there is no /run/lock to hold it in, -2 while another run holds it.
  static int TakeConsoleFile(int n) {
    const std::string lock = "/run/lock/tolv_up-vt" + std::to_string(n) + ".lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return -2;
    }
    return fd;
  }
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "runs the program on a real virtual console, which needs root";
    vt_stat state{};
    if (!ConsoleState(state)) {
      GTEST_SKIP()
          << "this machine has no Linux virtual consoles (/dev/tty0 does not answer VT_GETSTATE)";
    }
    // A console that nobody has open and that is not in front, locked against other test runs;
    // other runs may hold all of them for a while, so the search goes on for up to two minutes.
    WaitFor(120, [&] {
      for (int n = 9; n <= 12 && Number == 0; ++n) {
        const int name = TakeConsoleName(n);
        if (name < 0) continue;
        const int file = TakeConsoleFile(n);
        if (file == -2 || !ConsoleState(state) || n == state.v_active ||
            (state.v_state & (1u << n)) != 0) {
          if (file >= 0) close(file);
          close(name);
          continue;
        }
        Number = n;
        NameLockFd = name;
        LockFd = file;
      }
      return Number != 0;
    });
    if (Number == 0)
      GTEST_SKIP() << "no free virtual console among tty9 to tty12 within two minutes";
    ScreenPath = "/dev/vcsa" + std::to_string(Number);
    TtyPath = "/dev/tty" + std::to_string(Number);
    WasAllocated = access(ScreenPath.c_str(), F_OK) == 0;
    Tty = open(TtyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);  // allocates the console if need be
    ASSERT_GE(Tty, 0) << TtyPath << ": " << strerror(errno);
    ASSERT_TRUE(
        WaitFor(5, [&] { return (Screen = open(ScreenPath.c_str(), O_RDWR | O_CLOEXEC)) >= 0; }))
        << ScreenPath << ": " << strerror(errno);
    Found = ReadScreen();
    if (WantColumns != 0) {
      // A framebuffer console's size, set as stty sets it; put back in TearDown.
      ASSERT_EQ(ioctl(Tty, TIOCGWINSZ, &FoundSize), 0);
      winsize size = FoundSize;
      size.ws_col = static_cast<unsigned short>(WantColumns);
      size.ws_row = static_cast<unsigned short>(WantRows);
      ASSERT_EQ(ioctl(Tty, TIOCSWINSZ, &size), 0) << strerror(errno);
      Resized = true;
    }
    const Cells sized = ReadScreen();
    if (WantColumns != 0 && (sized.Columns() != WantColumns || sized.Rows() != WantRows))
      GTEST_SKIP() << TtyPath << " cannot be made " << WantColumns << " x " << WantRows;
    if (WantColumns == 0 && (sized.Rows() < 25 || sized.Columns() < 80))
      GTEST_SKIP() << TtyPath << " is " << sized.Columns() << " x " << sized.Rows()
                   << ", smaller than 80 x 25";
    ASSERT_EQ(tcgetattr(Tty, &Modes), 0);
    // Typing needs TIOCSTI: try it once, then throw the byte away.
    const char probe = 'x';
    if (ioctl(Tty, TIOCSTI, &probe) != 0)
      GTEST_SKIP() << "TIOCSTI is refused here (" << strerror(errno)
                   << "; dev.tty.legacy_tiocsti = 0?)";
    tcflush(Tty, TCIFLUSH);

    Pattern = sized;
    for (int r = 1; r <= Pattern.Rows(); ++r) {
      for (int c = 1; c <= Pattern.Columns(); ++c) {
        Pattern.Data[Pattern.Offset(c, r)] = PatternCharacter(r - 1, c - 1);
        Pattern.Data[Pattern.Offset(c, r) + 1] = PatternAttribute(r - 1, c - 1);
      }
    }
    Pattern.Data[2] = static_cast<std::uint8_t>(SavedColumn - 1);
    Pattern.Data[3] = static_cast<std::uint8_t>(SavedRow - 1);
    ASSERT_EQ(pwrite(Screen, Pattern.Data.data(), Pattern.Data.size(), 0),
              static_cast<ssize_t>(Pattern.Data.size()));
    ASSERT_EQ(ReadScreen().Data, Pattern.Data) << "the console does not keep what is written to it";

    char dir[] = "/tmp/tolv_vcs_run_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Scratch = dir;
    std::string old;
    for (int k = 1; k <= 10; ++k)
      old += "Player " + std::to_string(k) + "\r\n" + std::to_string(k * 1000) + "\r\n" +
             std::to_string(k) + "\r\n";
    OldScores = old;
    std::ofstream(Scratch + "/scoredat.tlv", std::ios::binary) << old;
  }

  void TearDown() override {
    if (Leader > 0) kill(-Leader, SIGKILL);  // a program that did not end in time, with its leader
    Release();
    if (Tty >= 0) {
      close(Tty);  // hung up when the session ended: a fresh one puts size and modes back
      const int tty = open(TtyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (tty >= 0) {
        if (Resized) ioctl(tty, TIOCSWINSZ, &FoundSize);
        tcsetattr(tty, TCSANOW, &Modes);
        close(tty);
      }
    }
    if (Screen >= 0 && !Found.Data.empty()) {
      [[maybe_unused]] ssize_t n = pwrite(Screen, Found.Data.data(), Found.Data.size(), 0);
    }
    if (Screen >= 0) close(Screen);
    if (!WasAllocated && Number != 0) {
      // The console did not exist before this test: it goes again.
      const int master = open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master >= 0) {
        // Busy for a moment while the ended session lets go of it.
        if (!WaitFor(5, [&] { return ioctl(master, VT_DISALLOCATE, Number) == 0; }))
          std::fprintf(stderr, "%s stays allocated: %s\n", TtyPath.c_str(), strerror(errno));
        close(master);
      }
    }
    if (LockFd >= 0) close(LockFd);
    if (NameLockFd >= 0) close(NameLockFd);
    if (!Scratch.empty()) {
      std::error_code ignored;  // with whatever the run left there
      std::filesystem::remove_all(Scratch, ignored);
    }
  }

  // Which consoles are open and which is in front; false without virtual consoles.
  static bool ConsoleState(vt_stat& state) {
    const int master = open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const bool got = ioctl(master, VT_GETSTATE, &state) == 0;
    close(master);
    return got;
  }

  // The console's cells; the size from the tty must be the one the screen device's data has.
  Cells ReadScreen() const {
    Cells cells;
    winsize size{};
    EXPECT_EQ(ioctl(Tty, TIOCGWINSZ, &size), 0);
    cells.RowCount = size.ws_row;
    cells.ColumnCount = size.ws_col;
    const std::size_t length = 4 + static_cast<std::size_t>(size.ws_row) * size.ws_col * 2;
    cells.Data.resize(length + 1);
    EXPECT_EQ(pread(Screen, cells.Data.data(), cells.Data.size(), 0), static_cast<ssize_t>(length))
        << "the screen device holds " << size.ws_col << " x " << size.ws_row << " cells";
    cells.Data.resize(length);
    return cells;
  }

  // How Launch starts the program.
  struct LaunchOptions {
    std::string Strace;                    // strace runs the program when given
    std::string Trace = "trace=ioctl";     // what strace records
    bool Timestamps = false;               // strace writes the time of each call
    bool OwnGroup = false;                 // the program is a job of its own in the foreground
    std::string Folder;                    // where it runs, below the scratch folder; "": there
    std::vector<std::string> Environment;  // NAME=value, over the test's own
  };

  // Starts the program with the console as controlling terminal, under `strace` when it is
  // given. As at a login, the program is not the session's leader: a leader stands in for the
  // operator's shell and keeps the session, so that the console is not hung up when the program
  // ends and its modes can be looked at. The leader reports the program's status on a pipe and
  // stays until TearDown lets it go. With OwnGroup the program runs as a shell with job control
  // runs a job: in a process group of its own, which the terminal has in the foreground, so that
  // SIGTSTP stops it.
  void Launch(const std::string& strace = "") {
    LaunchOptions options;
    options.Strace = strace;
    Launch(options);
  }
  void Launch(const LaunchOptions& options) {
    const std::string& strace = options.Strace;
    int status[2], release[2];
    ASSERT_EQ(pipe2(status, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    Leader = fork();
    ASSERT_GE(Leader, 0);
    if (Leader == 0) {
      close(status[0]);
      close(release[1]);
      setsid();
      signal(SIGTERM, SIG_IGN);  // a stop signal meant for the program may reach its whole group
      const int fd = open(TtyPath.c_str(), O_RDWR);
      if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(120);
      for (int i = 0; i < 3; ++i) dup2(fd, i);
      if (fd > 2) close(fd);
      const pid_t program = fork();
      if (program == 0) {
        signal(SIGTERM, SIG_DFL);
        if (options.OwnGroup) {
          signal(SIGTTOU, SIG_IGN);  // tcsetpgrp from what is still a background group
          if (setpgid(0, 0) != 0 || tcsetpgrp(0, getpid()) != 0) _exit(123);
          signal(SIGTTOU, SIG_DFL);
        }
        if (chdir((Scratch + "/" + options.Folder).c_str()) != 0) _exit(121);
        for (const std::string& e : options.Environment) putenv(const_cast<char*>(e.c_str()));
        if (strace.empty()) {
          execl(TOLV_UP_PROGRAM, "tolv_up", static_cast<char*>(nullptr));
        } else {
          // A leak check cannot run under a tracer; in a sanitized build it would fail the run.
          const char* asan = getenv("ASAN_OPTIONS");
          setenv("ASAN_OPTIONS",
                 (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
          if (options.Timestamps) {
            execl(strace.c_str(), "strace", "-f", "-ttt", "-e", options.Trace.c_str(), "-o",
                  (Scratch + "/strace.log").c_str(), TOLV_UP_PROGRAM, static_cast<char*>(nullptr));
          } else {
            execl(strace.c_str(), "strace", "-f", "-e", options.Trace.c_str(), "-o",
                  (Scratch + "/strace.log").c_str(), TOLV_UP_PROGRAM, static_cast<char*>(nullptr));
          }
        }
        _exit(122);
      }
      [[maybe_unused]] ssize_t n = write(status[1], &program, sizeof program);
      int result = 0;
      while (waitpid(program, &result, 0) < 0 && errno == EINTR) {
      }
      n = write(status[1], &result, sizeof result);
      char byte;
      n = read(release[0], &byte, 1);  // until the test has looked at the console
      _exit(0);
    }
    close(status[1]);
    close(release[0]);
    StatusPipe = status[0];
    ReleasePipe = release[1];
    ASSERT_EQ(read(StatusPipe, &Program, sizeof Program), static_cast<ssize_t>(sizeof Program));
  }

  // The program itself, when Launch ran it under strace: the one process that strace started.
  pid_t TracedProgram() const {
    pid_t found = 0;
    WaitFor(10, [&] {
      DIR* d = opendir("/proc");
      while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
        const std::string stat = ReadFile(std::string("/proc/") + e->d_name + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == Program) found = atoi(e->d_name);
      }
      if (d != nullptr) closedir(d);
      return found != 0;
    });
    return found;
  }

  // Lets the session leader go and waits for it; it takes what it started along.
  void Release() {
    if (ReleasePipe >= 0) close(ReleasePipe);
    ReleasePipe = -1;
    if (StatusPipe >= 0) close(StatusPipe);
    StatusPipe = -1;
    if (Leader > 0) {
      if (!WaitFor(10, [&] { return waitpid(Leader, nullptr, WNOHANG) == Leader; })) {
        kill(-Leader, SIGKILL);
        waitpid(Leader, nullptr, 0);
      }
    }
    Leader = 0;
  }

  void Type(std::string_view keys) const {
    for (char key : keys) ASSERT_EQ(ioctl(Tty, TIOCSTI, &key), 0) << strerror(errno);
  }
  // Types `keys` so that the program takes them in one read, as the console hands over keys
  // pressed while the program was busy: the program is stopped while they go in (by SIGSTOP,
  // which it cannot see coming), then continued.
  void TypeInOneRead(std::string_view keys) const {
    ASSERT_EQ(kill(Program, SIGSTOP), 0);
    ASSERT_TRUE(WaitFor(10, [&] { return testsupport::ProcessState(Program) == 'T'; }));
    Type(keys);
    ASSERT_EQ(kill(Program, SIGCONT), 0);
  }

  // Waits for the prompt and checks what stands on rows 1 to 14.
  void ExpectPrompt() {
    Cells screen;
    const bool there = WaitFor(30, [&] {
      screen = ReadScreen();
      return screen.CursorColumn() == 8 && screen.CursorRow() == 14 &&
             screen.Text(14, 1, 7) == "abort: ";
    });
    ASSERT_TRUE(there) << "no prompt on " << TtyPath << ":\n" << screen.Dump();
    EXPECT_EQ(screen.Text(1, 1, 20), " TOLV_UP Version 1.0");
    for (int c = 1; c <= 80; ++c)
      EXPECT_EQ(screen.Attribute(c, 1), 0x4E) << "title bar, column " << c;
    for (const PromptRow& row : PromptRows) {
      SCOPED_TRACE("row " + std::to_string(row.Row));
      const int length = static_cast<int>(std::strlen(row.Text));
      EXPECT_EQ(screen.Text(row.Row, 1, length), row.Text);
      for (int c = 1; c <= 80; ++c) {
        if (c <= length) {
          ASSERT_EQ(screen.Attribute(c, row.Row), row.Attribute) << "column " << c;
        } else {
          ASSERT_EQ(screen.Character(c, row.Row), ' ') << "column " << c;
          ASSERT_EQ(screen.Attribute(c, row.Row), 0x01) << "column " << c;
        }
      }
    }
  }

  // Waits for the program to end; its exit code, or -1 when it did not end in time.
  int WaitForExit(double seconds) {
    pollfd ready{StatusPipe, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(seconds * 1000)) != 1) return -1;
    int status = 0;
    if (read(StatusPipe, &status, sizeof status) != sizeof status) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // After a run to its end: the pattern back in every cell but the bottom-right one and the
  // farewell's, the farewell in light grey below the saved cursor, the cursor below it.
  void ExpectScreenBackWithFarewell() {
    const Cells after = ReadScreen();
    const int farewellRow = SavedRow + 1;
    const int farewellLength = static_cast<int>(std::strlen(Farewell));
    EXPECT_EQ(after.Text(farewellRow, 1, farewellLength), Farewell) << after.Dump();
    for (int c = 1; c <= farewellLength; ++c)
      EXPECT_EQ(after.Attribute(c, farewellRow), 0x07) << "column " << c;
    int wrong = 0;
    for (int r = 1; r <= after.Rows(); ++r) {
      for (int c = 1; c <= after.Columns(); ++c) {
        if ((r == farewellRow && c <= farewellLength) || (r == 25 && c == 80)) continue;
        const std::size_t at = after.Offset(c, r);
        if (after.Data[at] == Pattern.Data[at] && after.Data[at + 1] == Pattern.Data[at + 1])
          continue;
        if (++wrong <= 5) ADD_FAILURE() << "cell " << c << "," << r << " is not the one saved";
      }
    }
    EXPECT_EQ(wrong, 0) << after.Dump();
    EXPECT_EQ(after.Character(80, 25), ' ');
    EXPECT_EQ(after.Attribute(80, 25), 0x01);
    EXPECT_EQ(after.CursorColumn(), 1);
    EXPECT_EQ(after.CursorRow(), farewellRow + 1);
  }

  // The run of ENTER alone: the prompt, exit code 0, the screen back with the farewell, the modes.
  void EnterAtThePrompt() {
    Launch();
    ExpectPrompt();
    if (HasFatalFailure()) return;
    Type("\r");
    ASSERT_EQ(WaitForExit(30), 0);
    ExpectScreenBackWithFarewell();
    ExpectModesAsFound();
  }

  void ExpectModesAsFound() const {
    termios now{};
    ASSERT_EQ(tcgetattr(Tty, &now), 0);
    EXPECT_EQ(now.c_iflag, Modes.c_iflag);
    EXPECT_EQ(now.c_oflag, Modes.c_oflag);
    EXPECT_EQ(now.c_lflag, Modes.c_lflag);
    EXPECT_EQ(now.c_cflag, Modes.c_cflag);
    EXPECT_EQ(std::memcmp(now.c_cc, Modes.c_cc, sizeof now.c_cc), 0);
  }

  int WantColumns = 0, WantRows = 0;   // a size to give the console for the test; 0: as it is
  int SavedColumn = 10, SavedRow = 7;  // the operator's cursor in the pattern, from 1
  winsize FoundSize{};
  bool Resized = false;
  int Number = 0;
  int LockFd = -1, NameLockFd = -1;
  bool WasAllocated = true;
  std::string ScreenPath, TtyPath, Scratch, OldScores;
  int Tty = -1;
  int Screen = -1;
  Cells Found;    // the console before the test, put back afterwards
  Cells Pattern;  // what the run finds
  termios Modes{};
  pid_t Leader = 0;   // the session leader that the program runs under
  pid_t Program = 0;  // what the leader started: the program, or strace running it
  int StatusPipe = -1, ReleasePipe = -1;
};

}  // namespace vcs
