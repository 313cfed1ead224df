// The whole program on a real Linux virtual console: a free console filled with a known pattern,
// the program started with it as its controlling terminal, keys typed with TIOCSTI, and the
// console's screen device read back (the session in tests/support/vcs_session.h). Needs root and a
// machine with virtual consoles. Each test takes a console of its own, so that ctest runs them side
// by side.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/support/outside_names.h"
#include "tests/support/vcs_session.h"

namespace {

using vcs::Cells;
using vcs::ReadFile;
using vcs::WaitFor;

class VcsConsole : public vcs::VcsSession {};

// The size the console is given for a run: 0 x 0 leaves it as it is.
struct SizeCase {
  const char* Name;
  int Columns, Rows;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.Name; }

class VcsConsoleSizes : public vcs::VcsSession, public ::testing::WithParamInterface<SizeCase> {
 protected:
  VcsConsoleSizes() {
    WantColumns = GetParam().Columns;
    WantRows = GetParam().Rows;
  }
};

// ENTER converts and gives the screen back, on the console as it is and on one larger than
// 80 x 25, as a framebuffer gives, where the run keeps to its top-left 80 x 25 and every cell
// beyond is left as it was.
TEST_P(VcsConsoleSizes, EnterConvertsTheScoresAndGivesTheScreenBack) {
  EnterAtThePrompt();
  if (HasFatalFailure()) return;
  const std::string scores = ReadFile(Scratch + "/scoredat.tlv");
  EXPECT_NE(scores, OldScores);
  EXPECT_EQ(scores.rfind("Player 1\r\n", 0), 0u);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = scores.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 40u) << "the new layout";
}

// A console of another size than 80 x 25 and where the operator's cursor stood on it.
struct OtherSizeCase {
  const char* Name;
  int Columns, Rows;
  int CursorColumn, CursorRow;  // from 1
};
void PrintTo(const OtherSizeCase& c, std::ostream* out) { *out << c.Name; }

class VcsOtherSizes : public vcs::VcsSession, public ::testing::WithParamInterface<OtherSizeCase> {
 protected:
  VcsOtherSizes() {
    WantColumns = GetParam().Columns;
    WantRows = GetParam().Rows;
    SavedColumn = GetParam().CursorColumn;
    SavedRow = GetParam().CursorRow;
  }
};

// After ENTER the program's 80 x 25 screen gives the operator's cells back, and the closing lines
// go where the operator's cursor really stood, below row 25 too: the line ends that pass the
// console's last row scroll the whole console, whole rows together; nothing else beyond 80 x 25
// changes. So also on a console wider than the screen device's header can say (320 columns, as a
// 2560-pixel framebuffer gives), and on one of fewer rows than 25 with the cursor on its last row,
// where the console scrolls up two rows and the farewell shows on the row above the last.
TEST_P(VcsOtherSizes, TheFarewellStandsUnderTheOperatorsCursor) {
  Launch();
  ExpectPrompt();
  if (HasFatalFailure()) return;
  Type("\r");
  ASSERT_EQ(WaitForExit(30), 0);

  // What the console shows: the pattern, with the bottom-right cell of the 80 x 25 part (where the
  // console has one) as the closing title left it (the restore passes that cell over), then the
  // empty line and the farewell in light grey written from the operator's cursor.
  Cells expected = Pattern;
  const int columns = expected.Columns(), rows = expected.Rows();
  if (columns >= 80 && rows >= 25) {
    expected.Data[expected.Offset(80, 25)] = ' ';
    expected.Data[expected.Offset(80, 25) + 1] = 0x01;
  }
  int column = 1, row = SavedRow;
  auto lineFeed = [&] {
    if (row < rows) {
      ++row;
      return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(columns) * 2;
    std::copy(expected.Data.begin() + 4 + static_cast<std::ptrdiff_t>(rowBytes),
              expected.Data.end(), expected.Data.begin() + 4);
    for (int c = 1; c <= columns; ++c) {
      expected.Data[expected.Offset(c, rows)] = ' ';
      expected.Data[expected.Offset(c, rows) + 1] = 0x07;
    }
  };
  lineFeed();
  for (const char* f = vcs::Farewell; *f != '\0'; ++f, ++column) {
    expected.Data[expected.Offset(column, row)] = static_cast<std::uint8_t>(*f);
    expected.Data[expected.Offset(column, row) + 1] = 0x07;
  }
  column = 1;
  lineFeed();

  const Cells after = ReadScreen();
  ASSERT_EQ(after.Data.size(), expected.Data.size());
  EXPECT_EQ(after.CursorColumn(), column);
  EXPECT_EQ(after.CursorRow(), row);
  int wrong = 0;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const std::size_t at = after.Offset(c, r);
      if (after.Data[at] == expected.Data[at] && after.Data[at + 1] == expected.Data[at + 1])
        continue;
      if (++wrong <= 5) ADD_FAILURE() << "cell " << c << "," << r << " is not the one expected";
    }
  }
  EXPECT_EQ(wrong, 0) << after.Dump();
  ExpectModesAsFound();
}

INSTANTIATE_TEST_SUITE_P(Consoles, VcsOtherSizes,
                         ::testing::Values(OtherSizeCase{"CursorOnRow40", 128, 48, 1, 40},
                                           OtherSizeCase{"CursorOnTheLastRow", 128, 48, 1, 48},
                                           OtherSizeCase{"CursorOnRow25", 128, 48, 1, 25},
                                           OtherSizeCase{"CursorBeyondColumn80", 128, 48, 100, 47},
                                           OtherSizeCase{"WiderOnlyCursorOnRow25", 128, 25, 30, 25},
                                           OtherSizeCase{"Wide320x90", 320, 90, 10, 7},
                                           OtherSizeCase{"Small80x20CursorOnTheLastRow", 80, 20, 10,
                                                         20}),
                         [](const ::testing::TestParamInfo<OtherSizeCase>& test) {
                           return std::string(test.param.Name);
                         });

INSTANTIATE_TEST_SUITE_P(Console, VcsConsoleSizes,
                         ::testing::Values(SizeCase{"AsFound", 0, 0},
                                           SizeCase{"Framebuffer100x37", 100, 37}),
                         [](const ::testing::TestParamInfo<SizeCase>& test) {
                           return std::string(test.param.Name);
                         });

TEST_F(VcsConsole, AReplyAbortsAndGivesTheScreenBack) {
  Launch();
  ExpectPrompt();
  Type("no\r");
  Cells screen;
  EXPECT_TRUE(WaitFor(30, [&] {
    screen = ReadScreen();
    return screen.Text(2, 1, 18) == "Operation aborted.";
  })) << screen.Dump();
  EXPECT_EQ(screen.Attribute(1, 2), 0x07);
  ASSERT_EQ(WaitForExit(60), 0);
  ExpectScreenBackWithFarewell();
  ExpectModesAsFound();
  EXPECT_EQ(ReadFile(Scratch + "/scoredat.tlv"), OldScores);
}

// Keys that could be read more than one way, typed at the prompt at once and taken in one read: a
// doubt never leaves the reply emptier than what was typed, so only ignored keys and ENTER
// convert, and key sequences bunched together are each an ignored key. Alt-x on the console sends
// ESC x, the bytes of the first case; F1 and F5 are ESC [ [ A and ESC [ [ E.
struct BunchedCase {
  const char* Name;
  const char* Bytes;
  bool Converts;
};

std::ostream& operator<<(std::ostream& out, const BunchedCase& c) { return out << c.Name; }

class VcsBunchedKeys : public vcs::VcsSession, public ::testing::WithParamInterface<BunchedCase> {};

TEST_P(VcsBunchedKeys, TheReplyIsWhatWasTyped) {
  const BunchedCase& c = GetParam();
  Launch();
  ExpectPrompt();
  if (HasFatalFailure()) return;
  TypeInOneRead(c.Bytes);
  ASSERT_EQ(WaitForExit(60), 0);
  ExpectModesAsFound();
  if (c.Converts) {
    EXPECT_NE(ReadFile(Scratch + "/scoredat.tlv"), OldScores) << "the reply was empty";
  } else {
    EXPECT_EQ(ReadFile(Scratch + "/scoredat.tlv"), OldScores) << "the reply was not empty";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prompt, VcsBunchedKeys,
    ::testing::Values(BunchedCase{"EscapeXEnterAborts", "\x1bx\r", false},
                      BunchedCase{"EscapeEnterConverts", "\x1b\r", true},
                      BunchedCase{"CursorKeyEnterConverts", "\x1b[A\r", true},
                      BunchedCase{"FunctionKeyXEnterAborts", "\x1b[[Ax\r", false},
                      BunchedCase{"UpF1EnterConverts", "\x1b[A\x1b[[A\r", true},
                      BunchedCase{"F1UpEnterConverts", "\x1b[[A\x1b[A\r", true},
                      BunchedCase{"UpUpEnterConverts", "\x1b[A\x1b[A\r", true},
                      BunchedCase{"F5F1EnterConverts", "\x1b[[E\x1b[[A\r", true},
                      BunchedCase{"F1DeleteF6EnterConverts", "\x1b[[A\x1b[3~\x1b[17~\r", true},
                      // Alt+Enter (ESC CR) after a typed reply is ENTER, not Escape and ENTER.
                      BunchedCase{"NThenAltEnterAborts", "n\x1b\r", false}),
    [](const ::testing::TestParamInfo<BunchedCase>& test) { return std::string(test.param.Name); });

// The time strace gave the call at `at` in a "PID SECONDS.MICROSECONDS call" line.
double CallTime(const std::string& log, std::size_t at) {
  const std::size_t start = log.rfind('\n', at) + 1;
  std::istringstream line(log.substr(start, at - start));
  long pid = 0;
  double seconds = 0;
  line >> pid >> seconds;
  return seconds;
}

// The abort tone is one KDMKTONE of 1000 Hz whose length, counted by the kernel, ends after the
// tone's own end (the KIOCSOUND 0 after its wait) and within a second of it: killed at any point,
// the program leaves the speaker silent that soon after.
TEST_F(VcsConsole, TheAbortToneIsOneToneThatTheKernelEndsSoonAfterItsWait) {
  const std::string strace = vcs::FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed: the speaker's calls cannot be seen";
  LaunchOptions options;
  options.Strace = strace;
  options.Timestamps = true;
  Launch(options);
  ExpectPrompt();
  Type("x\r");
  ASSERT_EQ(WaitForExit(60), 0);
  const std::string log = ReadFile(Scratch + "/strace.log");
  const std::size_t on = log.find(vcs::ToneStart);
  ASSERT_NE(on, std::string::npos) << "no tone started:\n" << log;
  long length = 0, divisor = 0;
  ASSERT_EQ(
      std::sscanf(log.c_str() + on + std::strlen(vcs::ToneStart), "%ld<<16|%ld", &length, &divisor),
      2)
      << log.substr(on, 80);
  EXPECT_EQ(divisor, 1193) << "1000 Hz";
  const std::size_t off = log.find("KIOCSOUND, 0", on);
  ASSERT_NE(off, std::string::npos) << "the tone was not stopped:\n" << log;
  EXPECT_EQ(log.find(vcs::ToneStart, on + 1), std::string::npos) << "one tone a run:\n" << log;
  EXPECT_EQ(log.find("KIOCSOUND"), off)
      << "nothing sounds before the tone, and nothing else starts it:\n"
      << log;
  const double ends = CallTime(log, on) + static_cast<double>(length) / 1000;
  const double stopped = CallTime(log, off);
  EXPECT_GT(ends, stopped) << "the kernel would end the tone before its wait is over";
  EXPECT_LE(ends - stopped, 1.0) << "a killed run would leave the speaker sounding too long";
}

TEST_F(VcsConsole, CtrlCEndsWith255AndLeavesTheProgramsScreenWithTheCaretLine) {
  Launch();
  ExpectPrompt();
  Type("\x03");
  ASSERT_EQ(WaitForExit(30), 255);
  const Cells after = ReadScreen();
  EXPECT_EQ(after.Text(14, 1, 9), "abort: ^C") << after.Dump();
  EXPECT_EQ(after.Attribute(8, 14), 0x0D);
  EXPECT_EQ(after.Attribute(9, 14), 0x0D);
  EXPECT_EQ(after.CursorColumn(), 1);
  EXPECT_EQ(after.CursorRow(), 15);
  EXPECT_EQ(after.Text(2, 1, 48), vcs::PromptRows[0].Text)
      << "the operator's screen is not written back";
  ExpectModesAsFound();
  EXPECT_EQ(ReadFile(Scratch + "/scoredat.tlv"), OldScores);
}

TEST_F(VcsConsole, SigtermWhileTheToneSoundsLeavesTheSpeakerSilent) {
  const std::string strace = vcs::FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed: the speaker's calls cannot be seen";
  Launch(strace);
  ExpectPrompt();
  const pid_t program = TracedProgram();
  ASSERT_GT(program, 0);
  Type("x\r");
  const std::string logPath = Scratch + "/strace.log";
  ASSERT_TRUE(
      WaitFor(30, [&] { return ReadFile(logPath).find(vcs::ToneStart) != std::string::npos; }));
  ASSERT_EQ(kill(program, SIGTERM), 0);
  ASSERT_EQ(WaitForExit(30), 128 + SIGTERM);
  const std::string log = ReadFile(logPath);
  const std::size_t on = log.find(vcs::ToneStart);
  EXPECT_NE(log.find("KIOCSOUND, 0", on), std::string::npos) << "the speaker was left sounding:\n"
                                                             << log;
  ExpectModesAsFound();
}

// A copy an earlier run left in a folder reached through a link is named by its whole path: on the
// console, the folder's name is the PC's glyphs of the characters typed in the locale's UTF-8, a
// '?' for each one the PC has none for; the run ends 1.
class VcsNames : public vcs::VcsSession,
                 public ::testing::WithParamInterface<testsupport::OutsideName> {};

TEST_P(VcsNames, AFolderIsNamedAsItWasTyped) {
  const testsupport::OutsideName& name = GetParam();
  testsupport::LayOutLeftOverBehindALink(Scratch, name.Typed, OldScores, "scoredat.tlv",
                                         testsupport::LeftOverName);
  LaunchOptions options;
  options.Folder = "game";
  options.Environment = {"LC_ALL=C.UTF-8"};
  Launch(options);
  ExpectPrompt();
  if (HasFatalFailure()) return;
  Type("\r");
  const std::string path = std::filesystem::canonical(Scratch).string() + "/" + name.Pc + "/" +
                           testsupport::LeftOverName + ",";
  Cells screen;
  EXPECT_TRUE(WaitFor(30,
                      [&] {
                        screen = ReadScreen();
                        for (int r = 15; r <= 25; ++r) {
                          if (screen.Text(r, 1, 80).find(path) != std::string::npos) return true;
                        }
                        return false;
                      }))
      << path << " on:\n"
      << screen.Dump();
  EXPECT_EQ(WaitForExit(60), 1);
  ExpectModesAsFound();
}

INSTANTIATE_TEST_SUITE_P(Utf8, VcsNames, ::testing::ValuesIn(testsupport::OutsideNames()),
                         [](const ::testing::TestParamInfo<testsupport::OutsideName>& test) {
                           return std::string(test.param.Label);
                         });

}  // namespace
