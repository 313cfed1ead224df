// The frame writer's choices on pairs of frames (a scroll, a band that moves, a changed row, a
// colour change, the last cell, a resize, a hidden cursor) and on every frame of a whole run,
// for the common terminal types: the bytes replayed through a terminal model must show each
// frame as the console's model has it, and the cheap changes must go out in few bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "console/console.h"
#include "console/test_device.h"
#include "flow/flow.h"
#include "linux/file_layer.h"
#include "screenkit/ticks.h"
#include "terminal/frame_writer.h"
#include "terminal/terminfo.h"
#include "tests/support/scratch_folder.h"
#include "tests/terminal/terminal_model.h"

namespace terminal {
namespace {

// A terminal type, and whether the tty turns LF into CR LF on the way.
struct TermCase {
  const char* Term;
  bool LineFeedReturns;
};

void PrintTo(const TermCase& c, std::ostream* out) {
  *out << c.Term << (c.LineFeedReturns ? ", LF as CR LF" : "");
}

std::string NameOf(const ::testing::TestParamInfo<TermCase>& info) {
  std::string name;
  for (const char* p = info.param.Term; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name + (info.param.LineFeedReturns ? "_CrLf" : "_Lf");
}

// Eight common types, each with the tty's line feeds as they are and as CR LF. ansi wraps at once
// at the last column and cannot turn its margins off.
const TermCase Terminals[] = {
    {"xterm-256color", false}, {"xterm-256color", true}, {"xterm", false},
    {"xterm", true},           {"linux", false},         {"linux", true},
    {"vt100", false},          {"vt100", true},          {"screen-256color", false},
    {"screen-256color", true}, {"tmux-256color", false}, {"tmux-256color", true},
    {"ansi", false},           {"ansi", true},           {"rxvt-unicode", false},
    {"rxvt-unicode", true},
};

// A writer and a model terminal of the same type, side by side.
class Writer : public ::testing::TestWithParam<TermCase> {
 protected:
  void SetUp() override {
    if (!LoadTerminfo(GetParam().Term, STDOUT_FILENO))
      GTEST_SKIP() << "no terminfo entry for " << GetParam().Term;
    SetUpWriter(W, console::OutsideEncoding{.Utf8 = true}, GetParam().LineFeedReturns);
    ResizeWriter(W, console::Rows, console::Columns);
    T.AutoMargins = FlagCap("am");
    T.EatsNewline = FlagCap("xenl");
    T.BackColorErase = FlagCap("bce");
    T.LineFeedReturns = GetParam().LineFeedReturns;
    T.Reset(console::Rows, console::Columns);
  }
  void TearDown() override { UnloadTerminfo(); }

  // Sends `screen` to the model terminal; the bytes it took.
  std::size_t Show(const console::Screen& screen) {
    const std::string bytes = WriteFrame(W, screen);
    T.Feed(bytes);
    return bytes.size();
  }

  // The model terminal shows `screen` where it has room: each glyph, a glyph's colours and
  // attributes, a blank's background; the cursor where the screen has it.
  void ExpectShows(const console::Screen& screen, const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(T.Unknown.empty())
        << "unknown sequence " << (T.Unknown.empty() ? "" : T.Unknown.front());
    const int rows = std::min(console::Rows, T.Lines), columns = std::min(console::Columns, T.Cols);
    int wrong = 0;
    for (int r = 0; r < rows && wrong < 5; ++r) {
      for (int c = 0; c < columns && wrong < 5; ++c) {
        const console::Cell& cell = screen.Cells[r][c];
        const termmodel::ModelCell& shown = T.Cells[r][c];
        const Pen& pen = W.Profile.Pens[cell.Attribute];
        const std::string& glyph = W.Profile.GlyphBytes[cell.Character];
        bool same = shown.Glyph == glyph && shown.Background == pen.Background &&
                    shown.Reverse == pen.Reverse;
        if (!W.Profile.Blank[cell.Character]) {
          same = same && shown.Foreground == pen.Foreground && shown.Bold == pen.Bold &&
                 shown.Blink == pen.Blink;
        }
        if (!same) {
          ++wrong;
          ADD_FAILURE() << "row " << r + 1 << " column " << c + 1 << ": shows '" << shown.Glyph
                        << "' fg " << shown.Foreground << " bg " << shown.Background
                        << (shown.Bold ? " bold" : "") << (shown.Reverse ? " reverse" : "")
                        << ", the screen has byte " << int(cell.Character) << " in attribute "
                        << std::hex << int(cell.Attribute);
        }
      }
    }
    if (!console::CursorHidden(screen) && screen.CursorRow <= rows &&
        screen.CursorColumn <= columns) {
      EXPECT_EQ(T.Row + 1, screen.CursorRow);
      EXPECT_EQ(T.Column + 1, screen.CursorColumn);
      if (StringCap("civis")) {
        EXPECT_TRUE(T.CursorShown);
      }
    } else if (StringCap("civis")) {
      EXPECT_FALSE(T.CursorShown);
    }
  }

  FrameWriter W;
  termmodel::Terminal T;
};

// `text` at row `row` (from 0), column `column`, in `attribute`.
void Put(console::Screen& s, int row, int column, const std::string& text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) < console::Columns; ++i) {
    s.Cells[row][column + i] = console::Cell{static_cast<std::uint8_t>(text[i]), attribute};
  }
}

// 25 rows of text in several colours on blanks of the title's blue, a title bar on top.
console::Screen Sample() {
  console::Screen s;
  for (auto& row : s.Cells) row.fill(console::Cell{' ', 0x01});
  Put(s, 0, 0, std::string(80, ' '), 0x4E);
  Put(s, 0, 1, "TOLV_UP Version 1.0", 0x4E);
  for (int r = 1; r < console::Rows; ++r) {
    Put(s, r, 0, "Row " + std::to_string(r) + ": \xC9\xCD\xBB the quick brown fox",
        static_cast<std::uint8_t>(9 + r % 7));
    Put(s, r, 40, "jumps", static_cast<std::uint8_t>(0x10 * (r % 8) + 0x0F));
  }
  s.CursorColumn = 12;  // away from the first column, where a line feed may leave it
  s.CursorRow = 2;
  return s;
}

// The frame with rows top..bottom moved up by n (down for a negative n), blanks of 01h coming in.
console::Screen Moved(const console::Screen& from, int top, int bottom, int n) {
  console::Screen s = from;
  for (int r = top; r <= bottom; ++r) {
    const int source = r + n;
    if (source >= top && source <= bottom) {
      s.Cells[r] = from.Cells[source];
    } else {
      s.Cells[r].fill(console::Cell{' ', 0x01});
    }
  }
  return s;
}

// The frame pairs: a first frame (drawn on a terminal that shows anything), a second, and the
// most bytes the second may take (0: no bound); a band that does not reach the screen's bottom
// is bound only where the entry can scroll a region.
struct PairCase {
  const char* Name;
  console::Screen First, Second;
  std::size_t MostBytes;
  bool NeedsRegion = false;
};

std::vector<PairCase> Pairs() {
  std::vector<PairCase> pairs;
  const console::Screen a = Sample();
  pairs.push_back({"whole screen up one row", a, Moved(a, 0, console::Rows - 1, 1), 120});
  pairs.push_back({"whole screen down one row", a, Moved(a, 0, console::Rows - 1, -1), 120});
  console::Screen below = Moved(a, 1, console::Rows - 1, -1);
  Put(below, 1, 0, " Velmorix  Velmoorix  Velmoorix", 0x02);
  pairs.push_back({"below the title down one row, a line written", a, below, 120});
  console::Screen band = Moved(a, 5, 15, 2);
  Put(band, 14, 0, "new text in the band", 0x0A);
  pairs.push_back({"a band up two rows", a, band, 300, true});
  console::Screen row = a;
  row.Cells[10].fill(console::Cell{' ', 0x01});
  Put(row, 10, 3, "Be sure that you are in the old TOLVANE directory", 0x0E);
  pairs.push_back({"a changed row", a, row, 90});
  console::Screen colour = a;
  for (int c = 4; c < 9; ++c) colour.Cells[3][c].Attribute = 0x1E;
  pairs.push_back({"a colour change", a, colour, 60});
  console::Screen last = a;
  last.Cells[console::Rows - 1][console::Columns - 1] = console::Cell{'Z', 0x4F};
  last.Cells[console::Rows - 1][console::Columns - 2] = console::Cell{'Y', 0x02};
  pairs.push_back({"the last cell", a, last, 80});
  console::Screen hidden = a;
  hidden.ShapeStart = 0x20;
  pairs.push_back({"the cursor hidden", a, hidden, 20});
  console::Screen blank;
  for (auto& r : blank.Cells) r.fill(console::Cell{' ', 0x01});
  pairs.push_back({"everything blank", a, blank, 0});
  return pairs;
}

TEST_P(Writer, PairsOfFrames) {
  for (const PairCase& pair : Pairs()) {
    SCOPED_TRACE(pair.Name);
    T.Reset(console::Rows, console::Columns);
    T.Scrolls = 0;
    ForgetShown(W);
    Show(pair.First);
    ExpectShows(pair.First, "first frame");
    const std::size_t bytes = Show(pair.Second);
    ExpectShows(pair.Second, "second frame");
    if (pair.MostBytes != 0 && (!pair.NeedsRegion || StringCap("csr") != nullptr)) {
      EXPECT_LE(bytes, pair.MostBytes);
    }
    EXPECT_EQ(Show(pair.Second), 0u) << "the same frame again sends nothing";
  }
}

// The last cell of the screen, written on a terminal of the screen's size, scrolls nothing.
TEST_P(Writer, LastCellScrollsNothing) {
  console::Screen s = Sample();
  s.Cells[console::Rows - 1][console::Columns - 1] = console::Cell{'Z', 0x4F};
  Show(s);
  ExpectShows(s, "the last cell");
  EXPECT_EQ(T.Scrolls, 0);
}

// A smaller terminal shows what fits; the screen comes back whole when it grows again.
TEST_P(Writer, Resizes) {
  const console::Screen a = Sample();
  Show(a);
  console::Screen b = a;
  Put(b, 12, 0, "written while small", 0x0C);
  ResizeWriter(W, 20, 60);
  T.Reset(20, 60);  // a resized terminal may show anything
  Show(b);
  ExpectShows(b, "60 x 20");
  ResizeWriter(W, 30, 100);
  T.Reset(30, 100);
  Show(b);
  ExpectShows(b, "100 x 30");
  // Beyond the screen, the terminal shows what the clear left: nothing of the screen's rows, and
  // no colour of the title bar past its end.
  for (int r = console::Rows; r < 30; ++r) EXPECT_EQ(T.Cells[r][0].Glyph, " ") << "row " << r + 1;
  for (int c = console::Columns; c < 100; ++c)
    EXPECT_EQ(T.Cells[0][c].Background, T.Cells[console::Rows][0].Background) << c + 1;
  console::Screen c = Moved(b, 0, console::Rows - 1, 1);
  Show(c);
  ExpectShows(c, "scrolled on a taller terminal");
  for (int r = console::Rows; r < 30; ++r)
    EXPECT_EQ(T.Cells[r][5].Glyph, " ") << "row " << r + 1 << " after the scroll";
}

// Every frame of a whole run (title, both sweeps, the prompt, the conversion, the closing
// title and the operator's screen with the farewell) as the console hands them.
class WholeRun : public Writer {
 protected:
  static void SetUpTestSuite() {
    const auto home = std::filesystem::current_path();
    const auto dir = testsupport::NewScratchFolder("tolv_writer_");
    ASSERT_FALSE(dir.empty());
    std::filesystem::current_path(dir);
    {
      std::ofstream file("scoredat.tlv", std::ios::binary);
      for (int k = 1; k <= 10; ++k)
        file << "Player " << k << "\r\n" << 100 * k << "\r\n" << k << "\r\n";
    }
    console::TestDevice device;
    for (auto& row : device.Initial.Cells) row.fill(console::Cell{'.', 0x1F});
    Put(device.Initial, 3, 0, "the operator's own screen", 0x07);
    device.Initial.CursorRow = 5;
    device.Enter();
    console::Start(device);
    flow::RunUpgrade(linuxos::Layer(linuxos::SystemCalls()));
    Frames = device.Frames;
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
  }
  static std::vector<console::Screen> Frames;
};
std::vector<console::Screen> WholeRun::Frames;

TEST_P(WholeRun, EveryFrameShowsAsTheModelHasIt) {
  ASSERT_GT(Frames.size(), 100u) << "title, both sweeps twice, the prompt and the end";
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < Frames.size(); ++k) {
    bytes += Show(Frames[k]);
    ExpectShows(Frames[k], "frame " + std::to_string(k + 1));
    if (HasFailure()) break;
  }
  // Well under a tenth of what repainting each frame's 2,000 cells would take.
  EXPECT_LT(bytes, Frames.size() * 2000 / 10);
}

INSTANTIATE_TEST_SUITE_P(Terminals, Writer, ::testing::ValuesIn(Terminals), NameOf);
INSTANTIATE_TEST_SUITE_P(Terminals, WholeRun, ::testing::ValuesIn(Terminals), NameOf);

}  // namespace
}  // namespace terminal
