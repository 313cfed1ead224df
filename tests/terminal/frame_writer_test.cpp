// The frame writer's choices on pairs of frames (a scroll, a band that moves, a changed row, a
// colour change, the last cell, a resize, a hidden cursor) and on every frame of a whole run,
// for the common terminal types: the bytes replayed through a terminal model must show each
// frame as the console's model has it, and the cheap changes must go out in few bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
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

using console::Cell;
using console::Columns;
using console::Rows;
using console::Screen;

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
    ResizeWriter(W, Rows, Columns);
    T.AutoMargins = FlagCap("am");
    T.EatsNewline = FlagCap("xenl");
    T.BackColorErase = FlagCap("bce");
    T.LineFeedReturns = GetParam().LineFeedReturns;
    T.Reset(Rows, Columns);
  }
  void TearDown() override { UnloadTerminfo(); }

  // What the line carries for `bytes`: a line feed that the tty sends as CR LF is two.
  int LineBytes(const std::string& bytes) const {
    const long feeds =
        GetParam().LineFeedReturns ? std::count(bytes.begin(), bytes.end(), '\n') : 0;
    return static_cast<int>(bytes.size() + static_cast<std::size_t>(feeds));
  }

  // Sends `screen` to the model terminal; the bytes it took. The writer chose them by their
  // price, worked out from its tables and from trials it never sent: it must be what the line
  // carries for what it sent.
  std::size_t Show(const Screen& screen) {
    int price = -1;
    const std::string bytes = WriteFrame(W, screen, &price);
    EXPECT_EQ(price, LineBytes(bytes)) << "the price the writer chose by";
    T.Feed(bytes);
    return bytes.size();
  }

  // The model terminal shows `screen` where it has room: each glyph, a glyph's colours and
  // attributes, a blank's background; the cursor where the screen has it.
  void ExpectShows(const Screen& screen, const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(T.Unknown.empty())
        << "unknown sequence " << (T.Unknown.empty() ? "" : T.Unknown.front());
    const int rows = std::min(Rows, T.Lines), columns = std::min(Columns, T.Cols);
    int wrong = 0;
    for (int r = 0; r < rows && wrong < 5; ++r) {
      for (int c = 0; c < columns && wrong < 5; ++c) {
        const Cell& cell = screen.Cells[r][c];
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

  // Sends `screen` as Show does, and to a copy of the writer that works everything out anew:
  // both choose the same bytes at the same price.
  void ExpectAsWorkedOutAnew(const Screen& screen, const std::string& when) {
    if (Fresh == nullptr) Fresh = std::make_unique<FrameWriter>();
    *Fresh = W;
    ForgetKept(*Fresh);
    int price = -1, freshPrice = -1;
    const std::string bytes = WriteFrame(W, screen, &price);
    const std::string fresh = WriteFrame(*Fresh, screen, &freshPrice);
    ASSERT_EQ(bytes, fresh) << when;
    ASSERT_EQ(price, freshPrice) << when;
    ASSERT_EQ(price, LineBytes(bytes)) << when << ": the price the writer chose by";
    T.Feed(bytes);
  }

  FrameWriter W;
  std::unique_ptr<FrameWriter> Fresh;  // large: kept off the stack
  termmodel::Terminal T;
};

// `text` at row `row` (from 0), column `column`, in `attribute`.
void Put(Screen& s, int row, int column, const std::string& text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) < Columns; ++i) {
    s.Cells[row][column + i] = Cell{static_cast<std::uint8_t>(text[i]), attribute};
  }
}

// 25 rows of text in several colours on blanks of the title's blue, a title bar on top.
Screen Sample() {
  Screen s;
  for (auto& row : s.Cells) row.fill(Cell{' ', 0x01});
  Put(s, 0, 0, std::string(80, ' '), 0x4E);
  Put(s, 0, 1, "TOLV_UP Version 1.0", 0x4E);
  for (int r = 1; r < Rows; ++r) {
    Put(s, r, 0, "Row " + std::to_string(r) + ": \xC9\xCD\xBB the quick brown fox",
        static_cast<std::uint8_t>(9 + r % 7));
    Put(s, r, 40, "jumps", static_cast<std::uint8_t>(0x10 * (r % 8) + 0x0F));
  }
  s.CursorColumn = 12;  // away from the first column, where a line feed may leave it
  s.CursorRow = 2;
  return s;
}

// The frame with rows top..bottom moved up by n (down for a negative n), blanks of 01h coming in.
Screen Moved(const Screen& from, int top, int bottom, int n) {
  Screen s = from;
  for (int r = top; r <= bottom; ++r) {
    const int source = r + n;
    if (source >= top && source <= bottom) {
      s.Cells[r] = from.Cells[source];
    } else {
      s.Cells[r].fill(Cell{' ', 0x01});
    }
  }
  return s;
}

// The frame pairs: a first frame (drawn on a terminal that shows anything), a second, and the
// most bytes the second may take (0: no bound); a band that does not reach the screen's bottom
// is bound only where the entry can scroll a region.
struct PairCase {
  const char* Name;
  Screen First, Second;
  std::size_t MostBytes;
  bool NeedsRegion = false;
};

std::vector<PairCase> Pairs() {
  std::vector<PairCase> pairs;
  const Screen a = Sample();
  pairs.push_back({"whole screen up one row", a, Moved(a, 0, Rows - 1, 1), 120});
  pairs.push_back({"whole screen down one row", a, Moved(a, 0, Rows - 1, -1), 120});
  Screen below = Moved(a, 1, Rows - 1, -1);
  Put(below, 1, 0, " Velmorix  Velmoorix  Velmoorix", 0x02);
  pairs.push_back({"below the title down one row, a line written", a, below, 120});
  Screen band = Moved(a, 5, 15, 2);
  Put(band, 14, 0, "new text in the band", 0x0A);
  pairs.push_back({"a band up two rows", a, band, 300, true});
  Screen row = a;
  row.Cells[10].fill(Cell{' ', 0x01});
  Put(row, 10, 3, "Be sure that you are in the old TOLVANE directory", 0x0E);
  pairs.push_back({"a changed row", a, row, 90});
  Screen colour = a;
  for (int c = 4; c < 9; ++c) colour.Cells[3][c].Attribute = 0x1E;
  pairs.push_back({"a colour change", a, colour, 60});
  Screen last = a;
  last.Cells[Rows - 1][Columns - 1] = Cell{'Z', 0x4F};
  last.Cells[Rows - 1][Columns - 2] = Cell{'Y', 0x02};
  pairs.push_back({"the last cell", a, last, 80});
  Screen hidden = a;
  hidden.ShapeStart = 0x20;
  pairs.push_back({"the cursor hidden", a, hidden, 20});
  Screen blank;
  for (auto& r : blank.Cells) r.fill(Cell{' ', 0x01});
  pairs.push_back({"everything blank", a, blank, 0});
  return pairs;
}

TEST_P(Writer, PairsOfFrames) {
  for (const PairCase& pair : Pairs()) {
    SCOPED_TRACE(pair.Name);
    T.Reset(Rows, Columns);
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

// Frames made of a few rows that come back in other places, scrolled, rewritten, recoloured, with
// the cursor anywhere or hidden: what the writer keeps is met again from other rows, cursor
// places and pens, and each frame must still go out as a writer working it out anew sends it.
TEST_P(Writer, KeptWorkOnFramesOfRowsThatComeBack) {
  std::vector<std::array<Cell, Columns>> kinds(6);
  kinds[0].fill(Cell{' ', 0x01});
  kinds[1].fill(Cell{' ', 0x07});
  for (std::size_t k = 2; k < kinds.size(); ++k) {
    kinds[k].fill(Cell{' ', static_cast<std::uint8_t>(k * 0x10)});
    for (std::size_t c = k; c < 60 + k; c += 9) {
      for (std::size_t i = 0; i < 5; ++i)
        kinds[k][c + i] =
            Cell{static_cast<std::uint8_t>("Velmo"[i]), static_cast<std::uint8_t>(0x0A + k)};
    }
  }
  std::minstd_rand random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  Screen s;
  for (auto& row : s.Cells) row = kinds[static_cast<std::size_t>(pick(6))];
  for (int frame = 0; frame < 300; ++frame) {
    const int change = pick(5);
    if (change == 0 || change == 1) {
      const int top = pick(Rows - 2), bottom = top + 2 + pick(Rows - 2 - top);
      const int n = (change == 0 ? 1 : -1) * (1 + pick(3));
      s = Moved(s, top, std::min(bottom, Rows - 1), n);
    } else if (change == 2) {
      s.Cells[static_cast<std::size_t>(pick(Rows))] = kinds[static_cast<std::size_t>(pick(6))];
    } else if (change == 3) {
      auto& row = s.Cells[static_cast<std::size_t>(pick(Rows))];
      for (int c = pick(Columns), end = std::min(Columns, c + 1 + pick(12)); c < end; ++c)
        row[static_cast<std::size_t>(c)].Attribute = static_cast<std::uint8_t>(pick(256));
    }
    s.CursorRow = 1 + pick(Rows);
    s.CursorColumn = 1 + pick(Columns);
    s.ShapeStart = pick(4) == 0 ? 0x20 : 6;
    ExpectAsWorkedOutAnew(s, "frame " + std::to_string(frame + 1));
    if (HasFatalFailure()) return;
    ExpectShows(s, "frame " + std::to_string(frame + 1));
    if (HasFailure()) return;
  }
}

// The prices the writer chooses by, from its tables (and for the plainest capabilities worked out
// without terminfo's own parser), against the bytes it sends for each capability: all it sends
// without parameters, every motion within the screen and a little past it, every scroll region,
// and a repeat of every printable glyph.
TEST_P(Writer, PricesAreTheBytesSent) {
  const TerminalProfile& p = W.Profile;
  auto expect = [&](Cap cap, int price, const std::string& text, int a, int b) {
    if (p[cap] == nullptr) return;
    ASSERT_EQ(price, LineBytes(text)) << CapNames[static_cast<std::size_t>(cap)] << " " << a << ","
                                      << b << ": \"" << text << "\"";
  };
  for (std::size_t k = 0; k < CapCount; ++k) {
    const Cap cap = static_cast<Cap>(k);
    const bool filled =
        cap == Cap::Cup || cap == Cap::Csr || cap == Cap::Rep || cap == Cap::Ich ||
        std::find(OneParameterCaps.begin(), OneParameterCaps.end(), cap) != OneParameterCaps.end();
    if (filled) continue;
    expect(cap, Price(p, cap), Padded(p[cap]), -1, -1);
  }
  for (Cap cap : OneParameterCaps) {
    for (int a = 0; a <= 2 * Columns; ++a) expect(cap, Price(p, cap, a), Filled(p[cap], a), a, 0);
  }
  for (int a = 0; a <= 2 * Columns; ++a)
    expect(Cap::Ich, Price(p, Cap::Ich, a), Filled(p[Cap::Ich], a), a, 0);
  for (int r = 0; r <= Rows + 5; ++r) {
    for (int c = 0; c <= Columns + 5; ++c)
      expect(Cap::Cup, Price(p, Cap::Cup, r, c), Filled(p[Cap::Cup], r, c), r, c);
    for (int bottom = r; bottom <= Rows + 5; ++bottom)
      expect(Cap::Csr, Price(p, Cap::Csr, r, bottom), Filled(p[Cap::Csr], r, bottom), r, bottom);
  }
  for (int glyph = ' '; glyph < 0x7F; ++glyph) {
    for (int n = 1; n <= Columns; ++n)
      expect(Cap::Rep, Price(p, Cap::Rep, glyph, n), Filled(p[Cap::Rep], glyph, n), glyph, n);
  }
}

// The last cell of the screen, written on a terminal of the screen's size, scrolls nothing.
TEST_P(Writer, LastCellScrollsNothing) {
  Screen s = Sample();
  s.Cells[Rows - 1][Columns - 1] = Cell{'Z', 0x4F};
  Show(s);
  ExpectShows(s, "the last cell");
  EXPECT_EQ(T.Scrolls, 0);
}

// A smaller terminal shows what fits; the screen comes back whole when it grows again.
TEST_P(Writer, Resizes) {
  const Screen a = Sample();
  Show(a);
  Screen b = a;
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
  for (int r = Rows; r < 30; ++r) EXPECT_EQ(T.Cells[r][0].Glyph, " ") << "row " << r + 1;
  for (int c = Columns; c < 100; ++c)
    EXPECT_EQ(T.Cells[0][c].Background, T.Cells[Rows][0].Background) << c + 1;
  Screen c = Moved(b, 0, Rows - 1, 1);
  Show(c);
  ExpectShows(c, "scrolled on a taller terminal");
  for (int r = Rows; r < 30; ++r)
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
    for (auto& row : device.Initial.Cells) row.fill(Cell{'.', 0x1F});
    Put(device.Initial, 3, 0, "the operator's own screen", 0x07);
    device.Initial.CursorRow = 5;
    device.Enter();
    console::Start(device);
    flow::RunUpgrade(linuxos::Layer(linuxos::SystemCalls()));
    Frames = device.Frames;
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
  }
  static std::vector<Screen> Frames;
};
std::vector<Screen> WholeRun::Frames;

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

// What the writer keeps from frame to frame (looks of rows, rows and motions priced, under
// numbers made of what they were worked out from) only saves work: on every frame of a run it
// chooses the bytes, at the price, that a writer working everything out anew chooses.
TEST_P(WholeRun, WhatIsKeptChoosesAsWorkingOutAnew) {
  for (std::size_t k = 0; k < Frames.size(); ++k) {
    ExpectAsWorkedOutAnew(Frames[k], "frame " + std::to_string(k + 1));
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, Writer, ::testing::ValuesIn(Terminals), NameOf);
INSTANTIATE_TEST_SUITE_P(Terminals, WholeRun, ::testing::ValuesIn(Terminals), NameOf);

}  // namespace
}  // namespace terminal
