// The terminal's way out (the one string every path that gives the terminal back sends), replayed
// through the terminal model after a frame that left colours, a scroll region and margins set: the
// terminal must be left in its default colours, scrolling and wrapping over its whole height, with
// the cursor shown. One entry's sgr0 turns attributes off but keeps the colours, so that only op
// brings the default colours back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "terminal/frame_writer.h"
#include "terminal/terminal_device.h"
#include "terminal/terminfo.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/sgr.h"
#include "tests/terminal/terminal_model.h"

namespace terminal {
namespace {

// An ANSI terminal whose sgr0 turns bold, blink and reverse off and leaves the colours.
constexpr const char* KeepsColours =
    "tolv-keeps-colours|a terminal whose sgr0 keeps the colours,\n"
    "\tam, xenl, bce, colors#8, cols#80, lines#25, pairs#64,\n"
    "\tblink=\\E[5m, bold=\\E[1m, civis=\\E[?25l, clear=\\E[H\\E[2J, cnorm=\\E[?25h, cr=\\r,\n"
    "\tcsr=\\E[%i%p1%d;%p2%dr, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K, ind=\\n,\n"
    "\top=\\E[39;49m, rc=\\E8, rev=\\E[7m, rmam=\\E[?7l, rmcup=\\E[?1049l, sc=\\E7,\n"
    "\tsetab=\\E[4%p1%dm, setaf=\\E[3%p1%dm, sgr0=\\E[22;25;27m, smam=\\E[?7h,\n"
    "\tsmcup=\\E[?1049h,\n";

struct WayOutCase {
  const char* Term;
  bool AltScreen;
  int Row;  // where the cursor is put after; -1: a line end (the crash and stop paths)
};

class WayOut : public ::testing::TestWithParam<WayOutCase> {
 protected:
  static void SetUpTestSuite() {
    Folder = testsupport::NewScratchFolder("tolv_way_out_");
    ASSERT_FALSE(Folder.empty());
    std::ofstream(Folder / "keeps.src") << KeepsColours;
    const std::string tic = "tic -x -o " + (Folder / "terminfo").string() + " " +
                            (Folder / "keeps.src").string() + " 2>/dev/null";
    Compiled = std::system(tic.c_str()) == 0;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Folder); }

  void SetUp() override {
    const std::string term = GetParam().Term;
    if (term == "tolv-keeps-colours") {
      if (!Compiled) GTEST_SKIP() << "tic could not compile the test's entry";
      setenv("TERMINFO", (Folder / "terminfo").c_str(), 1);
    }
    const bool loaded = LoadTerminfo(GetParam().Term, STDOUT_FILENO);
    unsetenv("TERMINFO");
    if (!loaded) GTEST_SKIP() << "no terminfo entry for " << term;
    SetUpWriter(W, console::OutsideEncoding{.Utf8 = true}, false);
    ResizeWriter(W, console::Rows, console::Columns);
    T.AutoMargins = W.Profile.AutoMargins;
    T.EatsNewline = W.Profile.EatsNewline;
    T.BackColorErase = W.Profile.BackColorErase;
    T.Reset(console::Rows, console::Columns);
  }
  void TearDown() override { UnloadTerminfo(); }

  static std::filesystem::path Folder;
  static bool Compiled;
  FrameWriter W;
  termmodel::Terminal T;
};
std::filesystem::path WayOut::Folder;
bool WayOut::Compiled = false;

TEST_P(WayOut, LeavesDefaultColoursWholeRegionAndMargins) {
  // A last frame in bright white on blue, reverse and blinking where the entry can, and whatever
  // a frame cut short may have left: a region of a few rows and margins off.
  console::Screen frame;
  for (auto& row : frame.Cells) row.fill(console::Cell{'x', 0x9F});
  T.Feed(WriteFrame(W, frame));
  ASSERT_TRUE(T.Unknown.empty()) << T.Unknown.front();
  if (W.Profile.Colors.Foregrounds > 0) {
    ASSERT_NE(T.Pen.Background, -1) << "the frame left a background for the way out to reset";
  } else {
    ASSERT_TRUE(T.Pen.Bold || T.Pen.Reverse) << "the frame left attributes to reset";
  }
  const char* csr = W.Profile[Cap::Csr];
  if (csr != nullptr) T.Feed(Filled(csr, 3, 9));
  if (W.Profile[Cap::Rmam] != nullptr) T.Feed(Padded(W.Profile[Cap::Rmam]));
  T.Row = 5;
  T.Column = 7;

  const WayOutCase& c = GetParam();
  T.Feed(LeaveBytes(W.Profile, c.AltScreen, console::Rows, console::Columns, c.Row, 0));
  EXPECT_TRUE(T.Unknown.empty()) << T.Unknown.front();
  EXPECT_EQ(T.Pen.Foreground, -1) << "the shell would go on in the frame's colours";
  EXPECT_EQ(T.Pen.Background, -1) << "the shell would go on in the frame's background";
  EXPECT_FALSE(T.Pen.Bold || T.Pen.Blink || T.Pen.Reverse);
  EXPECT_TRUE(T.CursorShown);
  if (csr != nullptr && (c.AltScreen || c.Row >= 0 || W.Profile[Cap::Sc] != nullptr)) {
    EXPECT_EQ(T.Top, 0) << "the scroll region is left set";
    EXPECT_EQ(T.Bottom, console::Rows - 1) << "the scroll region is left set";
  }
  EXPECT_TRUE(T.Margins) << "long lines would not wrap";
  if (!c.AltScreen) {
    EXPECT_EQ(T.Row, c.Row >= 0 ? c.Row : 6) << "the shell goes on below the cursor";
  }
}

const WayOutCase Cases[] = {
    {"tolv-keeps-colours", true, -1},
    {"tolv-keeps-colours", false, 12},
    {"tolv-keeps-colours", false, -1},
    {"xterm-256color", true, -1},
    {"linux", false, 12},
    {"linux", false, -1},
    {"vt100", false, 12},
    {"tmux-256color", true, -1},
};

std::string NameOf(const ::testing::TestParamInfo<WayOutCase>& info) {
  std::string name;
  for (const char* p = info.param.Term; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name + (info.param.AltScreen ? "_AltScreen" : "") +
         (info.param.Row < 0 ? "_LineEnd" : "_CursorPlaced");
}

INSTANTIATE_TEST_SUITE_P(Entries, WayOut, ::testing::ValuesIn(Cases), NameOf);

}  // namespace
}  // namespace terminal
