// tolv_up.exe in a console under wine inside tmux, started from cmd as an operator would start
// it: the prompt in its colours over the lines cmd had shown, the abort path and the conversion
// giving those lines back with the farewell below them, Ctrl-C ending the run with 255, and the
// names of files shown as the operator typed them.
//
// Wine's console sends Ctrl-C to every program on it as a control event, and cmd dies of it (on
// Windows cmd survives): the Ctrl-C run is therefore started from the shell, not from cmd.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/outside_names.h"
#include "tests/support/run_screens.h"
#include "tests/support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// A path as cmd names it: wine shows the root of the file system as drive Z.
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

// The pane (80 x 25, on a tmux server of its own) with the score file in its folder, and what a
// test needs to talk to cmd in it.
class WinePane : public TmuxPane {
 public:
  WinePane() : TmuxPane(TmuxTerminal{}, "/tmp/tolv-wine-") {
    Patience = 30;  // wine starts slowly
    WriteFile(Dir + "/SCOREDAT.TLV", OldScoreFile());
  }

  // Starts `command` in the pane, in the scratch folder, in a UTF-8 locale.
  void Start(const std::string& command) {
    TmuxPane::Start("export LC_ALL=C.UTF-8; " + command + "; exec sleep 100000");
  }

  // The pane's rows down to the last one that shows anything.
  std::vector<std::string> Shown() const {
    std::vector<std::string> lines = Lines();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  // cmd's prompt stands at the end of the last row.
  bool WaitForCmd() const {
    return WaitFor([&] {
      const auto lines = Shown();
      return !lines.empty() && lines.back().size() > 3 && lines.back().back() == '>';
    });
  }
  // Types a command line to cmd and waits for `answer` on a row of its own.
  bool Command(const std::string& line, const std::string& answer) const {
    Literal(line);
    Keys("Enter");
    return WaitForAnyLine(answer);
  }

  std::string ScoreFile() const { return ReadFile(Dir + "/SCOREDAT.TLV"); }
};

class WineConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v wine >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "wine is not installed";
    if (!HaveTmux())
      GTEST_SKIP() << "tmux is not installed: the console is not tested in a terminal";
  }

  // cmd in the pane shows two lines, then runs the program; Before is the screen at that moment.
  // With `colours`, cmd's `color` has given every cell of the console those colours first.
  // The exe's folder is on cmd's path (WINEPATH), so the command typed is "tolv_up.exe" alone and
  // fits on cmd's row however deep the build folder lies.
  void StartFromCmd(const std::string& colours = "") {
    const std::string folder = fs::path(TOLV_UP_EXE).parent_path().string();
    Pane.Start("export WINEPATH=" + Quote(WindowsPath(folder)) + "; " + Quote(TOLV_WINE_RUN) +
               " cmd");
    ASSERT_TRUE(Pane.WaitForCmd()) << Pane.Tmux("capture-pane -p");
    if (!colours.empty()) {
      Pane.Literal("color " + colours);
      Pane.Keys("Enter");
      ASSERT_TRUE(Pane.WaitFor([&] {
        const auto cells = Pane.Styled();
        return !cells.empty() && !cells[0].empty() && cells[0][0].Background != 49;
      })) << "cmd's color gave the cells no colour";
    }
    ASSERT_TRUE(Pane.Command("echo line one", "line one"));
    ASSERT_TRUE(Pane.Command("echo line two", "line two"));
    ASSERT_TRUE(Pane.WaitForCmd());
    Pane.Literal(fs::path(TOLV_UP_EXE).filename().string());
    ASSERT_TRUE(
        Pane.WaitFor([&] { return Pane.Shown().back().find("tolv_up.exe") != std::string::npos; }));
    Before = Pane.Shown();
    BeforeStyled = Pane.Styled();
    Pane.Keys("Enter");
    ASSERT_TRUE(Pane.WaitForPrompt()) << Pane.Tmux("capture-pane -p");
  }

  // After the run: cmd's prompt is back; the run's exit code as cmd tells it.
  int ExitCodeFromCmd() {
    EXPECT_TRUE(Pane.WaitForAnyLine("Thank you for using TOLVANE!"))
        << Pane.Tmux("capture-pane -p");
    EXPECT_TRUE(Pane.WaitForCmd());
    Pane.Literal("echo rc=%errorlevel%");
    Pane.Keys("Enter");
    std::string found;
    Pane.WaitFor([&] {
      for (const std::string& line : Pane.Shown()) {
        if (line.rfind("rc=", 0) == 0) found = line.substr(3);
      }
      return !found.empty();
    });
    return found.empty() ? -1 : std::atoi(found.c_str());
  }

  // The lines from before the run, the empty line and the farewell below them.
  void ExpectScreenBackWithFarewell() {
    std::vector<std::string> expected = Before;
    expected.push_back("");
    expected.push_back("Thank you for using TOLVANE!");
    const std::vector<std::string> lines = Pane.Shown();
    ASSERT_GE(lines.size(), expected.size()) << Pane.Tmux("capture-pane -p");
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())),
        expected);
  }

  WinePane Pane;
  std::vector<std::string> Before;
  std::vector<std::vector<StyledCell>> BeforeStyled;
};

// The prompt: the title bar on row 1, rows 2 to 14 in their colours, the cursor after "abort: ".
TEST_F(WineConsole, PromptShowsTheInstructionsInTheirColours) {
  StartFromCmd();
  const auto cells = Pane.Styled();
  ASSERT_GE(cells.size(), 14u);
  ASSERT_GE(cells[0].size(), 80u);
  std::string bar;
  for (std::size_t c = 0; c < 80; ++c) {
    bar += cells[0][c].Glyph;
    EXPECT_EQ(cells[0][c].Foreground, 93) << "column " << c + 1;
    EXPECT_EQ(cells[0][c].Background, 41) << "column " << c + 1;
  }
  EXPECT_EQ(bar.substr(0, 20), " TOLV_UP Version 1.0");
  for (const TextRow& row : Instructions) {
    SCOPED_TRACE(row.Row);
    const auto& line = cells[static_cast<std::size_t>(row.Row - 1)];
    const std::string text = row.Text;
    ASSERT_GE(line.size(), 80u);
    std::string shown;
    for (std::size_t c = 0; c < text.size(); ++c) {
      shown += line[c].Glyph;
      EXPECT_EQ(line[c].Foreground, row.Foreground) << "column " << c + 1;
      EXPECT_EQ(line[c].Background, 40) << "column " << c + 1;
    }
    EXPECT_EQ(shown, text);
    for (std::size_t c = text.size(); c < 80; ++c) {
      EXPECT_EQ(line[c].Glyph, " ") << "column " << c + 1;
      EXPECT_EQ(line[c].Foreground, 34)
          << "column " << c + 1 << ": the blank the title left, blue on black";
    }
  }
  for (int r : {5, 10, 12}) EXPECT_EQ(Pane.Line(r), "") << "row " << r;
  Pane.Literal("x");
  Pane.Keys("Enter");
  EXPECT_EQ(ExitCodeFromCmd(), 0);
}

// A reply aborts; the lines cmd showed come back with the empty line and the farewell below.
TEST_F(WineConsole, ReplyAbortsAndGivesTheLinesBackWithTheFarewell) {
  StartFromCmd();
  Pane.Literal("no");
  Pane.Keys("Enter");
  ASSERT_TRUE(Pane.WaitForAnyLine(
      "Operation aborted.  Now returning to our regularly scheduled programming..."))
      << Pane.Tmux("capture-pane -p");
  EXPECT_EQ(ExitCodeFromCmd(), 0);
  ExpectScreenBackWithFarewell();
  EXPECT_EQ(Pane.ScoreFile(), OldScoreFile());
}

// Alt+Enter (the terminal sends ESC CR, which wine's console hands on as Enter with Alt held) is
// ENTER, as in a terminal and at the virtual console: after a typed reply it aborts.
TEST_F(WineConsole, NThenAltEnterAborts) {
  StartFromCmd();
  Pane.Literal("n");
  Pane.Keys("M-Enter");
  ASSERT_TRUE(Pane.WaitForAnyLine(
      "Operation aborted.  Now returning to our regularly scheduled programming..."))
      << Pane.Tmux("capture-pane -p");
  EXPECT_EQ(ExitCodeFromCmd(), 0);
  EXPECT_EQ(Pane.ScoreFile(), OldScoreFile());
}

// ENTER alone converts, and the lines come back the same way.
TEST_F(WineConsole, EnterAloneConverts) {
  StartFromCmd();
  Pane.Keys("Enter");
  EXPECT_EQ(ExitCodeFromCmd(), 0);
  ExpectScreenBackWithFarewell();
  EXPECT_TRUE(IsConverted(Pane.ScoreFile())) << Pane.ScoreFile();
}

// The operator's cells come back with their colours, not only their text: cmd has made every
// cell yellow on blue, and after the run each cell of the lines from before has its glyph and
// colours again.
TEST_F(WineConsole, TheOperatorsColoursComeBack) {
  StartFromCmd("1E");
  Pane.Literal("no");
  Pane.Keys("Enter");
  EXPECT_EQ(ExitCodeFromCmd(), 0);
  ExpectScreenBackWithFarewell();
  const auto after = Pane.Styled();
  ASSERT_GE(after.size(), Before.size());
  ASSERT_GE(BeforeStyled.size(), Before.size());
  for (std::size_t r = 0; r < Before.size(); ++r) {
    ASSERT_GE(after[r].size(), 80u) << "row " << r + 1;
    ASSERT_GE(BeforeStyled[r].size(), 80u) << "row " << r + 1;
    for (std::size_t c = 0; c < 80; ++c) {
      const StyledCell& was = BeforeStyled[r][c];
      const StyledCell& is = after[r][c];
      EXPECT_EQ(is.Glyph, was.Glyph) << "row " << r + 1 << " column " << c + 1;
      EXPECT_EQ(is.Foreground, was.Foreground) << "row " << r + 1 << " column " << c + 1;
      EXPECT_EQ(is.Background, was.Background) << "row " << r + 1 << " column " << c + 1;
    }
  }
  EXPECT_EQ(BeforeStyled[0][0].Foreground, 93) << "cmd's colours: bright yellow";
  EXPECT_EQ(BeforeStyled[0][0].Background, 44) << "cmd's colours: on blue";
}

// Ctrl-C (wine sends it as a control event): 255, "^C" on the program's screen, the file as it was.
TEST_F(WineConsole, CtrlCEndsWith255AndLeavesTheFile) {
  Pane.Start("printf 'line one\\nline two\\n'; " + Quote(TOLV_WINE_RUN) + " " + Quote(TOLV_UP_EXE) +
             "; echo $? > rc.tmp; mv rc.tmp rc.txt");
  ASSERT_TRUE(Pane.WaitForPrompt()) << Pane.Tmux("capture-pane -p");
  Pane.Literal("ab");
  ASSERT_TRUE(Pane.WaitFor([&] { return Pane.Line(14) == "abort: ab"; }));
  Pane.Keys("C-c");
  ASSERT_TRUE(Pane.WaitFor([&] { return fs::exists(Pane.Dir + "/rc.txt"); }))
      << Pane.Tmux("capture-pane -p");
  EXPECT_EQ(std::atoi(ReadFile(Pane.Dir + "/rc.txt").c_str()), 255);
  EXPECT_EQ(Pane.Line(14), "abort: ab^C") << "the program's screen stays with ^C, as on a PC";
  EXPECT_EQ(Pane.ScoreFile(), OldScoreFile());
}

// A backup an earlier run left in a folder reached through a link is named by its whole path: in
// the console, the folder's name as it was typed, a '?' for each character the PC has no glyph
// for; the run ends 1.
class WineConsoleNames : public WineConsole, public ::testing::WithParamInterface<OutsideName> {};

TEST_P(WineConsoleNames, AFolderIsNamedAsItWasTyped) {
  const OutsideName& name = GetParam();
  constexpr const char* Backup = ".scoredat.tlv.old-ab12cd";
  LayOutLeftOverBehindALink(Pane.Dir, name.Typed, OldScoreFile(), "SCOREDAT.TLV", Backup);
  Pane.Start("cd game; " + Quote(TOLV_WINE_RUN) + " " + Quote(TOLV_UP_EXE) +
             "; echo $? > ../rc.tmp; mv ../rc.tmp ../rc.txt");
  ASSERT_TRUE(Pane.WaitForPrompt()) << Pane.Tmux("capture-pane -p");
  Pane.Keys("Enter");
  const std::string path =
      WindowsPath(fs::canonical(Pane.Dir).string() + "/") + name.Shown + "\\" + Backup + ",";
  EXPECT_TRUE(Pane.WaitFor([&] {
    for (const std::string& line : Pane.Lines()) {
      if (line.find(path) != std::string::npos) return true;
    }
    return false;
  })) << path
      << " in:\n"
      << Pane.Tmux("capture-pane -p");
  ASSERT_TRUE(Pane.WaitFor([&] { return fs::exists(Pane.Dir + "/rc.txt"); }))
      << Pane.Tmux("capture-pane -p");
  EXPECT_EQ(std::atoi(ReadFile(Pane.Dir + "/rc.txt").c_str()), 1);
}

INSTANTIATE_TEST_SUITE_P(Utf8, WineConsoleNames, ::testing::ValuesIn(OutsideNames()),
                         [](const ::testing::TestParamInfo<OutsideName>& test) {
                           return std::string(test.param.Label);
                         });

}  // namespace
