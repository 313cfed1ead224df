// The whole program on a real Linux virtual console as an unlucky or hostile operator meets it: a
// signal from outside, job control, Ctrl-J, keys typed past the reply, Ctrl-C during the tone, and
// a console larger than 80 x 25 with the operator's cursor below row 25.
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/spawn.h"
#include "tests/support/vcs_session.h"

namespace {

using vcs::Cells;
using vcs::WaitFor;

using testsupport::ProcessState;

// Text on row `row` (from 1), as a shell's output would put it there while the program is stopped.
void Scribble(int screenFd, const Cells& screen, int row, const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (char c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0x07);
  }
  ASSERT_EQ(pwrite(screenFd, bytes.data(), bytes.size(), static_cast<off_t>(screen.Offset(1, row))),
            static_cast<ssize_t>(bytes.size()));
}

class VcsHygiene : public vcs::VcsSession {};

// A signal whose default action ends the process, the usual SIGTERM as well as one that was not
// handled before (SIGUSR1), ends the run: the console as found, the modes as found, exit 128 + n.
struct EndingSignal {
  const char* Name;
  int Signal;
};
void PrintTo(const EndingSignal& c, std::ostream* out) { *out << c.Name; }

class VcsEndingSignals : public vcs::VcsSession,
                         public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(VcsEndingSignals, AtThePromptPutTheScreenAsFoundBack) {
  Launch();
  ExpectPrompt();
  ASSERT_EQ(kill(Program, GetParam().Signal), 0);
  ASSERT_EQ(WaitForExit(30), 128 + GetParam().Signal);
  const Cells after = ReadScreen();
  EXPECT_EQ(after.Data, Pattern.Data) << "every cell and the cursor as found:\n" << after.Dump();
  ExpectModesAsFound();
  EXPECT_EQ(vcs::ReadFile(Scratch + "/scoredat.tlv"), OldScores);
}

INSTANTIATE_TEST_SUITE_P(Signals, VcsEndingSignals,
                         ::testing::Values(EndingSignal{"Sigterm", SIGTERM},
                                           EndingSignal{"Sigusr1", SIGUSR1}),
                         [](const ::testing::TestParamInfo<EndingSignal>& test) {
                           return std::string(test.param.Name);
                         });

// Ctrl-J (LF) at the prompt is a control key that is ignored: the prompt takes more keys, and
// ENTER ends the (empty) reply.
TEST_F(VcsHygiene, CtrlJLeavesThePromptWaiting) {
  Launch();
  ExpectPrompt();
  Type("\nx");
  Cells screen;
  ASSERT_TRUE(WaitFor(10, [&] {
    screen = ReadScreen();
    return screen.Text(14, 1, 8) == "abort: x" && screen.CursorColumn() == 9;
  })) << screen.Dump();
  Type("\x7f");
  ASSERT_TRUE(WaitFor(10, [&] {
    screen = ReadScreen();
    return screen.Text(14, 1, 8) == "abort:  " && screen.CursorColumn() == 8;
  })) << screen.Dump();
  Type("\r");
  ASSERT_EQ(WaitForExit(30), 0);
  ExpectScreenBackWithFarewell();
  EXPECT_NE(vcs::ReadFile(Scratch + "/scoredat.tlv"), OldScores) << "the empty reply converts";
}

// Keys typed past the reply are thrown away at the end, so that the shell does not run them.
TEST_F(VcsHygiene, KeysTypedPastTheReplyAreThrownAway) {
  Launch();
  ExpectPrompt();
  Type("\rtouch pwned\r");
  ASSERT_EQ(WaitForExit(30), 0);
  int unread = -1;
  ASSERT_EQ(ioctl(Tty, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0) << "keys were left in the console's input";
  ExpectModesAsFound();
}

// Ctrl-C while the abort tone sounds ends the run within a tenth of a second, the speaker silenced,
// as strace's clock sees the program's own calls.
TEST_F(VcsHygiene, CtrlCDuringTheToneEndsTheRunAtOnce) {
  const std::string strace = vcs::FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed: the speaker's calls cannot be seen";
  LaunchOptions options;
  options.Strace = strace;
  options.Trace = "trace=ioctl,exit_group";
  options.Timestamps = true;
  Launch(options);
  ExpectPrompt();
  Type("x\r");
  const std::string logPath = Scratch + "/strace.log";
  ASSERT_TRUE(WaitFor(
      30, [&] { return vcs::ReadFile(logPath).find(vcs::ToneStart) != std::string::npos; }));
  timespec typed{};
  clock_gettime(CLOCK_REALTIME, &typed);
  Type("\x03");
  ASSERT_EQ(WaitForExit(10), 255);
  const std::string log = vcs::ReadFile(logPath);
  const std::size_t on = log.find(vcs::ToneStart);
  const std::size_t off = log.find("KIOCSOUND, 0", on);
  const std::size_t exit = log.find("exit_group(255)", on);
  ASSERT_NE(exit, std::string::npos) << log;
  EXPECT_LT(off, exit) << "the speaker was left sounding:\n" << log;
  // "PID SECONDS.MICROSECONDS exit_group(255)"
  const std::size_t lineStart = log.rfind('\n', exit) + 1;
  std::istringstream line(log.substr(lineStart, exit - lineStart));
  long pid = 0;
  double exitedAt = 0;
  line >> pid >> exitedAt;
  const double typedAt =
      static_cast<double>(typed.tv_sec) + static_cast<double>(typed.tv_nsec) / 1e9;
  EXPECT_LT(exitedAt - typedAt, 0.1) << "seconds from Ctrl-C to the end of the run";
  ExpectModesAsFound();
}

class VcsStops : public vcs::VcsSession, public ::testing::WithParamInterface<int> {};

// Stopped from outside and continued, as a shell's job control does it: SIGTSTP puts the console
// as found back while the program is stopped (cells, cursor, modes); after SIGTSTP or SIGSTOP,
// SIGCONT brings the whole prompt screen back over whatever was written meanwhile, in raw mode,
// and the run goes on to its end.
TEST_P(VcsStops, ContinueRedrawsTheWholeFrame) {
  const int sig = GetParam();
  LaunchOptions options;
  options.OwnGroup = true;
  Launch(options);
  ExpectPrompt();
  if (HasFatalFailure()) return;
  ASSERT_EQ(kill(Program, sig), 0);
  ASSERT_TRUE(WaitFor(10, [&] { return ProcessState(Program) == 'T'; }));
  const Cells stopped = ReadScreen();
  if (sig == SIGTSTP) {
    EXPECT_EQ(stopped.Data, Pattern.Data) << "the console as found while stopped:\n"
                                          << stopped.Dump();
    ExpectModesAsFound();
  }
  Scribble(Screen, stopped, 20, "[1]+  Stopped                 tolv_up");
  Scribble(Screen, stopped, 3, "$ ");
  ASSERT_EQ(kill(Program, SIGCONT), 0);
  // After SIGSTOP the prompt stood there all along: the frame is known to be back once the
  // scribbles are gone.
  Cells resumed;
  EXPECT_TRUE(WaitFor(10, [&] {
    resumed = ReadScreen();
    return resumed.Character(1, 20) == ' ' && resumed.Character(1, 3) == 'A';
  })) << resumed.Dump();
  ExpectPrompt();
  resumed = ReadScreen();
  for (int c = 1; c <= 80; ++c) {
    ASSERT_EQ(resumed.Character(c, 20), ' ') << "row 20, column " << c << ":\n" << resumed.Dump();
    ASSERT_EQ(resumed.Attribute(c, 20), 0x01) << "row 20, column " << c;
  }
  termios modes{};
  ASSERT_EQ(tcgetattr(Tty, &modes), 0);
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw mode again";
  Type("\r");
  ASSERT_EQ(WaitForExit(30), 0);
  ExpectScreenBackWithFarewell();
  ExpectModesAsFound();
}

INSTANTIATE_TEST_SUITE_P(Signals, VcsStops, ::testing::Values(SIGTSTP, SIGSTOP),
                         [](const ::testing::TestParamInfo<int>& test) {
                           return std::string(test.param == SIGTSTP ? "Sigtstp" : "Sigstop");
                         });

}  // namespace
