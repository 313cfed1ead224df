// The whole program on a real terminal: each test runs tolv_up in its own tmux server (its own
// socket, an 80 x 25 window, no status line) and reads back what the pane shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/huge_file.h"
#include "tests/support/run_screens.h"
#include "tests/support/tmux_capture.h"

#if !defined(TOLV_UP_PATH) || !defined(TOLV_LAUNCH_PATH)
#error "TOLV_UP_PATH names the program under test, TOLV_LAUNCH_PATH the launcher"
#endif

namespace {

using namespace testsupport;

// True when `path` exists.
bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// One tmux server with one pane, running `go` (below) in a scratch folder.
class Pane {
 public:
  Pane(const std::string& name, const std::string& term = "tmux-256color", int columns = 80, int rows = 25) {
    char dir[] = "/tmp/tolv-tmux-XXXXXX";
    Dir = mkdtemp(dir);
    // The server's socket lives in the scratch folder, so it goes with it.
    Socket = Dir + "/tmux.sock";
    (void)name;
    std::ofstream(Dir + "/tmux.conf") << "set -g status off\n"
                                      << "set -g default-terminal " << term << "\n"
                                      << "set -g history-limit 0\n";
    // The operator's screen before the run: two lines of output, then the program, then what
    // the tests read back: exit code and the terminal's modes before and after.
    std::ofstream(Dir + "/go") << "#!/bin/sh\n"
                               << "export LC_ALL=C.UTF-8\n"
                               << "printf 'line one\\nline two\\n'\n"
                               << "stty -g > before.txt\n"
                               // Not a shell: a shell would report a program killed by a signal.
                               << Quote(TOLV_LAUNCH_PATH) << " " << Quote(TOLV_UP_PATH) << "\n"
                               << "stty -g > after.txt\n"
                               << "mv rc.tmp rc.txt\n";
    chmod((Dir + "/go").c_str(), 0755);
    Columns = columns;
    Rows = rows;
  }

  ~Pane() {
    Tmux("kill-server");
    std::system(("rm -rf " + Quote(Dir)).c_str());
  }

  // Starts the pane and the run; files a test needs go into Dir before this.
  void Start() {
    Tmux("-f " + Quote(Dir + "/tmux.conf") + " new-session -d -x " + std::to_string(Columns) + " -y " +
         std::to_string(Rows) + " -c " + Quote(Dir) + " " + Quote("./go; exec sleep 100000"));
  }

  // A tmux command on this test's own server; what it printed.
  std::string Tmux(const std::string& args) const {
    return Output("tmux -S " + Quote(Socket) + " " + args + " 2>/dev/null");
  }

  // The pane's text (trailing blanks dropped), one row; its cells with their colours; a format.
  std::vector<std::string> Lines() const { return SplitLines(Tmux("capture-pane -p")); }
  std::string Line(int row) const {  // 1-based
    const auto lines = Lines();
    return row <= static_cast<int>(lines.size()) ? lines[row - 1] : "";
  }
  std::vector<std::vector<StyledCell>> Styled() const { return ParseStyled(Tmux("capture-pane -p -e -N")); }
  std::string Format(const std::string& format) const {
    std::string out = Tmux("display -p " + Quote(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Keys by tmux's names, and text typed as it stands.
  void Keys(const std::string& keys) const { Tmux("send-keys " + keys); }
  void Literal(const std::string& text) const { Tmux("send-keys -l " + Quote(text)); }

  // Polls until `ready` holds, for at most `seconds`.
  bool WaitFor(const std::function<bool()>& ready, double seconds = 15) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
  }
  // Polls until row `row` (1-based) reads `text`.
  bool WaitForLine(int row, const std::string& text, double seconds = 15) const {
    return WaitFor([&] { return Line(row) == text; }, seconds);
  }
  // The prompt waits: its row reads "abort: " and the cursor stands after it.
  bool WaitForPrompt() const {
    return WaitFor([&] { return Line(14) == "abort:" && Format("#{cursor_x},#{cursor_y}") == "7,13"; });
  }
  // Polls until the run is over and its exit code and modes are written down.
  bool WaitForEnd(double seconds = 30) const {
    return WaitFor([&] { return FileExists(Dir + "/rc.txt"); }, seconds);
  }
  // Puts an old-layout score file in the pane's folder; ScoreFile reads back what is there.
  void PutScoreFile() const { std::ofstream(Dir + "/scoredat.tlv", std::ios::binary) << OldScoreFile(); }
  std::string ScoreFile() const { return ReadFile(Dir + "/scoredat.tlv"); }
  // What the run left: its exit code, its process id, the modes before and after it.
  int ExitCode() const { return std::atoi(ReadFile(Dir + "/rc.txt").c_str()); }
  pid_t ProgramPid() const { return static_cast<pid_t>(std::atol(ReadFile(Dir + "/pid.txt").c_str())); }
  std::string Modes(const char* file) const { return ReadFile(Dir + "/" + file); }

  std::string Dir, Socket;
  int Columns = 80, Rows = 25;
};

// The text of `row` and whether every cell of it has `foreground` (and bold, when `bold`) on black.
void ExpectRow(const std::vector<std::vector<StyledCell>>& cells, const TextRow& row, bool eightColours) {
  ASSERT_GE(cells.size(), static_cast<std::size_t>(row.Row));
  const auto& line = cells[row.Row - 1];
  const std::string text = row.Text;
  ASSERT_GE(line.size(), text.size()) << "row " << row.Row;
  std::string shown;
  for (std::size_t c = 0; c < text.size(); ++c) {
    shown += line[c].Glyph;
    const int fg = eightColours ? row.Foreground - 60 : row.Foreground;
    EXPECT_EQ(line[c].Foreground, fg) << "row " << row.Row << " column " << c + 1;
    EXPECT_EQ(line[c].Background, 40) << "row " << row.Row << " column " << c + 1;
    if (eightColours) {
      EXPECT_TRUE(line[c].Bold) << "row " << row.Row << " column " << c + 1;
    }
  }
  EXPECT_EQ(shown, text);
  // The rest of the row is the blank the title animation left: blanks on black. A blank shows
  // no foreground, and the device draws blanks in whatever foreground costs the fewest bytes.
  ASSERT_GE(line.size(), 80u) << "row " << row.Row;
  for (std::size_t c = text.size(); c < 80; ++c) {
    EXPECT_EQ(line[c].Glyph, " ") << "row " << row.Row << " column " << c + 1;
    EXPECT_EQ(line[c].Background, 40) << "row " << row.Row << " column " << c + 1;
  }
}

// What the pane holds after the run: the operator's lines, then `below`, then nothing.
void ExpectOperatorScreen(const Pane& pane, const std::vector<std::string>& below) {
  std::vector<std::string> expected = {"line one", "line two"};
  expected.insert(expected.end(), below.begin(), below.end());
  std::vector<std::string> lines = pane.Lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0") << "the alternate screen is left";
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1") << "the cursor is visible";
  EXPECT_EQ(pane.Format("#{cursor_x},#{cursor_y}"), "0," + std::to_string(2 + below.size()));
  EXPECT_EQ(pane.Modes("after.txt"), pane.Modes("before.txt")) << "stty -g after the run";
}

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed: the terminal device is not tested in a terminal";
  }
  std::string Name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
};

TEST_F(TmuxTest, PromptShowsTheInstructionsInTheirColours) {
  for (const char* term : {"tmux-256color", "screen"}) {
    SCOPED_TRACE(term);
    Pane pane(Name() + "-" + term, term);
    pane.Start();
    ASSERT_TRUE(pane.WaitForPrompt()) << pane.Tmux("capture-pane -p");
    const bool eight = std::string(term) == "screen";
    const auto cells = pane.Styled();
    // Row 1: the title bar, yellow on red.
    const std::string bar = " TOLV_UP Version 1.0";
    ASSERT_GE(cells[0].size(), 80u);
    for (std::size_t c = 0; c < 80; ++c) {
      EXPECT_EQ(cells[0][c].Foreground, eight ? 33 : 93) << "column " << c + 1;
      EXPECT_EQ(cells[0][c].Background, 41) << "column " << c + 1;
    }
    EXPECT_EQ(pane.Line(1).substr(0, bar.size()), bar);
    for (const TextRow& row : Instructions) ExpectRow(cells, row, eight);
    for (int r : {5, 10, 12}) EXPECT_EQ(pane.Line(r), "") << "row " << r;
    EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
    pane.Keys("C-c");
    ASSERT_TRUE(pane.WaitForEnd());
  }
}

TEST_F(TmuxTest, ReplyAbortsAndGivesTheOperatorsScreenBack) {
  Pane pane(Name());
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  pane.Literal("no");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForLine(2, "Operation aborted.  Now returning to our regularly scheduled programming..."))
      << pane.Tmux("capture-pane -p");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  ExpectOperatorScreen(pane, {"", "Thank you for using TOLVANE!"});
  EXPECT_EQ(pane.ScoreFile(), OldScoreFile()) << "an aborted run leaves the file alone";
}

TEST_F(TmuxTest, EnterAloneConverts) {
  Pane pane(Name());
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  ExpectOperatorScreen(pane, {"", "Thank you for using TOLVANE!"});
  EXPECT_TRUE(IsConverted(pane.ScoreFile())) << pane.ScoreFile();
}

TEST_F(TmuxTest, CtrlCAtThePromptEndsWith255) {
  Pane pane(Name());
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  pane.Literal("ab");
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 255);
  ExpectOperatorScreen(pane, {"^C"});
  EXPECT_EQ(pane.ScoreFile(), OldScoreFile());
}

// Ctrl-C typed while a 4 GiB sparse score file is being read: the key is seen between two reads,
// the run ends within half a second with 255 and "^C" below the operator's screen (after the line
// end that ENTER wrote), and the file is as it was.
TEST_F(TmuxTest, CtrlCWhileAHugeFileIsReadKeepsIt) {
  Pane pane(Name());
  const std::string file = pane.Dir + "/scoredat.tlv";
  struct stat before;
  if (!hugefile::MakeSparseFile(file, before)) GTEST_SKIP() << "the file system here makes no sparse files";
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  const pid_t pid = pane.ProgramPid();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor([&] { return hugefile::BytesRead(pid) >= hugefile::WellInto; }, 30))
      << "the reading did not start";
  ASSERT_LT(hugefile::BytesRead(pid), hugefile::Size) << "the file was read to its end before the key";
  const auto typed = std::chrono::steady_clock::now();
  pane.Keys("C-c");
  // The launcher writes rc.tmp as soon as the program has ended.
  const bool ended = pane.WaitFor([&] { return FileExists(pane.Dir + "/rc.tmp") || FileExists(pane.Dir + "/rc.txt"); }, 10);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
  ASSERT_TRUE(ended);
  EXPECT_LT(seconds, 0.5) << "from the key to the end of the run";
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 255);
  // The line end that ENTER wrote, then "^C".
  ExpectOperatorScreen(pane, {"", "^C"});
  EXPECT_TRUE(hugefile::Untouched(file, before)) << "the old file, not written";
}

// A stop signal at the prompt: the operator's screen and modes come back, nothing printed. A crash
// gets the same from the last-chance restore in its handler, then dies of its signal.
TEST_F(TmuxTest, StopSignalsLeaveTheTerminalAsFound) {
  const struct {
    int Signal;
    int Code;
  } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}, {SIGSEGV, 139}, {SIGABRT, 134}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Signal);
    Pane pane(Name() + "-" + std::to_string(c.Signal));
    pane.Start();
    ASSERT_TRUE(pane.WaitForPrompt());
    pane.Literal("ab");  // the echo is on the program's screen only
    ASSERT_TRUE(pane.WaitForLine(14, "abort: ab"));
    ASSERT_EQ(kill(pane.ProgramPid(), c.Signal), 0);
    ASSERT_TRUE(pane.WaitForEnd());
    EXPECT_EQ(pane.ExitCode(), c.Code);
    ExpectOperatorScreen(pane, {});
  }
}

// The keys of the line editor at the prompt: what the prompt row shows before ENTER, and
// whether the reply then confirms (converts) or aborts.
TEST_F(TmuxTest, EditingKeysAtThePrompt) {
  const struct {
    const char* Name;
    std::vector<std::string> Keys;  // tmux send-keys arguments; "=text" is sent literally
    const char* Row14;
    bool Converts;  // ENTER then converts; otherwise the reply is not empty, and Ctrl-C ends the run
  } cases[] = {
      {"Backspace erases", {"=abc", "BSpace", "BSpace", "BSpace"}, "abort:", true},
      {"Escape erases the line", {"=abc", "Escape"}, "abort:", true},
      {"cursor and function keys are ignored", {"Up", "Left", "Home", "F1", "F5", "F12", "PageDown"}, "abort:", true},
      {"Ctrl-Z is ignored", {"=a", "C-z", "BSpace"}, "abort:", true},
      {"Ctrl-S erases, Ctrl-D brings back", {"=ab", "C-s", "C-d", "C-a", "C-f", "C-s"}, "abort: a", false},
      {"bytes above 127 show as the PC's glyphs", {"=\xC3\xA9"}, "abort: \xE2\x94\x9C\xE2\x8C\x90", false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Pane pane(Name() + "-" + std::to_string(index++));
    pane.PutScoreFile();
    pane.Start();
    ASSERT_TRUE(pane.WaitForPrompt());
    for (const std::string& key : c.Keys) {
      if (key[0] == '=') {
        pane.Literal(key.substr(1));
      } else {
        pane.Keys(key);
      }
    }
    EXPECT_TRUE(pane.WaitForLine(14, c.Row14)) << pane.Line(14);
    if (!c.Converts) {
      // An aborting reply takes the whole alert; a Ctrl-C checks the outcome sooner.
      pane.Keys("C-c");
      ASSERT_TRUE(pane.WaitForEnd());
      EXPECT_EQ(pane.ExitCode(), 255);
      continue;
    }
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForEnd());
    EXPECT_EQ(pane.ExitCode(), 0);
    EXPECT_TRUE(IsConverted(pane.ScoreFile())) << "the reply was empty";
  }
}

// A terminal smaller than the screen shows what fits; growing it draws the rest at once.
TEST_F(TmuxTest, SmallTerminalThenResize) {
  Pane pane(Name(), "tmux-256color", 60, 20);
  pane.Start();
  ASSERT_TRUE(pane.WaitForLine(13, "Press ENTER to continue with the installation process or any"));
  EXPECT_EQ(pane.Line(2), "Thank you for taking the time to update TOLVANE.");
  EXPECT_EQ(pane.Line(1), " TOLV_UP Version 1.0");
  pane.Tmux("resize-window -x 80 -y 25");
  ASSERT_TRUE(pane.WaitForLine(13, "Press ENTER to continue with the installation process or any other key to"))
      << pane.Tmux("capture-pane -p");
  EXPECT_EQ(pane.Line(1), " TOLV_UP Version 1.0                                        (c) TOLVANE project");
  EXPECT_EQ(pane.Line(11), "Be sure that you are in the old TOLVANE directory before running continuing...");
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 255);
}

// Without an alternate screen (the Linux console's terminfo entry) the program draws on the main
// screen and its last frame stays, with the shell going on below the program's cursor.
TEST_F(TmuxTest, NoAlternateScreenKeepsTheLastFrame) {
  Pane pane(Name(), "linux");
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt()) << pane.Tmux("capture-pane -p");
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 255);
  EXPECT_EQ(pane.Line(14), "abort: ^C");
  EXPECT_EQ(pane.Format("#{cursor_x},#{cursor_y}"), "0,14");
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
  EXPECT_EQ(pane.Modes("after.txt"), pane.Modes("before.txt"));
}

}  // namespace
