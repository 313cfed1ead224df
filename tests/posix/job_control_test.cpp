// The stop handlers on a pseudo-terminal: a stop from outside gives the terminal back (modes as
// found, the leaving bytes, the cells as found) and the run going on takes it again (the run's
// modes, the resuming bytes) and asks for the whole frame; a SIGSTOP, which no handler sees, gets
// the same when the run goes on. Each case runs in a child process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "posix/signals.h"

namespace posix {
namespace {

// True when two sets of terminal modes agree in the flags that raw mode changes.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// What the terminal shows at the master side within a second, up to `length` bytes.
std::string ReadMaster(int master, std::size_t length) {
  std::string out;
  for (int waited = 0; out.size() < length && waited < 50; ++waited) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// The bytes of a small file standing in for a screen device.
std::string FileBytes(int fd) {
  char buffer[16] = {};
  const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

struct StopCase {
  const char* Name;
  int Signal;
  bool Orphaned;               // the child's process group has nobody to continue it
  bool Stops;                  // the child is seen stopped
  bool ModesAsFoundMeanwhile;  // while stopped (or right after the signal): the modes as found
  const char* ShownMeanwhile;  // what the terminal was sent by then
  const char* CellsMeanwhile;  // the screen file by then
  const char* ShownAfter;      // what it is sent once the run goes on
};

// The case's name, for the test list.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.Name; }

class StopHandlers : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopHandlers, GiveTheTerminalBackAndTakeItAgain) {
  const StopCase& c = GetParam();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  termios found{};
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  char path[] = "/tmp/tolv_stop_cells_XXXXXX";
  const int cells = mkstemp(path);
  ASSERT_GE(cells, 0);
  unlink(path);
  ASSERT_EQ(write(cells, "abcdefgh", 8), 8);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process group of its own that its parent (in another group of the session) can continue,
    // or a session of its own, where nobody can.
    if (c.Orphaned ? setsid() < 0 : setpgid(0, 0) != 0) _exit(3);
    signals::Install();
    signals::ResetForTest();
    if (tcsetattr(slave, TCSANOW, &raw) != 0) _exit(4);
    static signals::EmergencyRestore restore;
    static const std::uint8_t patch[] = {'X', 'Y'};
    restore.ModesFd = slave;
    restore.Modes = found;
    restore.HasRunModes = true;
    restore.RunModes = raw;
    restore.OutputFd = slave;
    restore.Length = 6;
    std::memcpy(restore.Bytes, "<left>", 6);
    restore.ResumeLength = 6;
    std::memcpy(restore.ResumeBytes, "<back>", 6);
    restore.PatchFd = cells;
    restore.Patches[0] = signals::BytesAt{3, patch, sizeof patch};
    restore.PatchCount = 1;
    signals::RegisterEmergency(&restore);
    [[maybe_unused]] ssize_t n = write(ready[1], "r", 1);
    // The run's next frame would be drawn whole: wait for that request.
    for (int waited = 0; !signals::TakeResume(); ++waited) {
      if (waited > 500) _exit(5);
      pollfd wake{signals::WakeFd(), POLLIN, 0};
      poll(&wake, 1, 20);
      signals::DrainWake();
    }
    termios now{};
    tcgetattr(slave, &now);
    _exit(SameModes(now, raw) ? 0 : 6);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(kill(child, c.Signal), 0);

  int status = 0;
  if (c.Stops) {
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    termios meanwhile{};
    ASSERT_EQ(tcgetattr(slave, &meanwhile), 0);
    EXPECT_TRUE(SameModes(meanwhile, c.ModesAsFoundMeanwhile ? found : raw));
    EXPECT_EQ(ReadMaster(master, std::strlen(c.ShownMeanwhile) + 1), c.ShownMeanwhile);
    EXPECT_EQ(FileBytes(cells), c.CellsMeanwhile);
    ASSERT_EQ(kill(child, SIGCONT), 0);
    EXPECT_EQ(ReadMaster(master, std::strlen(c.ShownAfter)), c.ShownAfter);
  } else {
    EXPECT_EQ(ReadMaster(master, std::strlen(c.ShownMeanwhile) + std::strlen(c.ShownAfter)),
              std::string(c.ShownMeanwhile) + c.ShownAfter);
    EXPECT_EQ(FileBytes(cells), c.CellsMeanwhile);
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "3-4: setup failed, 5: no redraw was asked for, 6: not back in the run's modes";
  close(cells);
  close(master);
  close(slave);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopHandlers,
    ::testing::Values(StopCase{"Tstp", SIGTSTP, false, true, true, "<left>", "abcXYfgh", "<back>"},
                      // No handler sees SIGSTOP: the terminal stays as the run had it, and the run
                      // going on leaves whatever was shown before taking the terminal again.
                      StopCase{"Stop", SIGSTOP, false, true, false, "", "abcdefgh", "<left><back>"},
                      // An orphaned process group is not stopped: the terminal is given back and
                      // taken again at once.
                      StopCase{"TstpOrphaned", SIGTSTP, true, false, true, "<left>", "abcXYfgh",
                               "<back>"}),
    [](const ::testing::TestParamInfo<StopCase>& test) { return std::string(test.param.Name); });

}  // namespace
}  // namespace posix
