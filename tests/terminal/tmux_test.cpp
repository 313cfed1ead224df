// The whole program on a real terminal: each test runs tolv_up in its own tmux server and reads
// back what the pane shows. Each case is a test of its own, so that ctest runs them side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/test_device.h"
#include "flow/flow.h"
#include "linux/file_layer.h"
#include "screenkit/ticks.h"
#include "terminal/frame_writer.h"
#include "terminal/terminal_device.h"
#include "terminal/terminfo.h"
#include "tests/support/huge_file.h"
#include "tests/support/pane.h"
#include "tests/support/run_screens.h"
#include "tests/support/score_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tmux_capture.h"
#include "tests/support/tmux_pane.h"
#include "tests/terminal/terminal_model.h"

#ifndef TOLV_CHART_PATH
#error "TOLV_CHART_PATH names the colour chart drawn on the terminal device"
#endif

namespace {

using pane::Pane;
using pane::PaneSetup;
using pane::TmuxTest;
using testsupport::Instructions;
using testsupport::ParseStyled;
using testsupport::StyledCell;
using testsupport::TextRow;

// The pane's cells with their colours.
std::vector<std::vector<StyledCell>> Styled(const Pane& pane) {
  return ParseStyled(pane.Tmux("capture-pane -p -e -N"));
}

// A pane of `term`, `columns` x `rows`, that runs the program, or `command` in its place.
PaneSetup PaneOf(const std::string& term = "tmux-256color", int columns = 80, int rows = 25,
                 const std::string& command = "") {
  PaneSetup setup;
  setup.Term = term;
  setup.Columns = columns;
  setup.Rows = rows;
  setup.Command = command;
  return setup;
}

// The text of `row` and whether every cell of it has `foreground` on black: on 8 colours bright
// is bold, without colours bright is bold alone, in the terminal's default colours.
void ExpectRow(const std::vector<std::vector<StyledCell>>& cells, const TextRow& row, int colours,
               bool erases) {
  ASSERT_GE(cells.size(), static_cast<std::size_t>(row.Row));
  const auto& line = cells[row.Row - 1];
  std::string text = row.Text;
  const int background = colours == 0 ? 49 : 40;
  // Trailing blanks that were erased are not given back (see below).
  if (erases && line.size() < text.size()) text.erase(text.find_last_not_of(' ') + 1);
  ASSERT_GE(line.size(), text.size()) << "row " << row.Row;
  std::string shown;
  for (std::size_t c = 0; c < text.size(); ++c) {
    shown += line[c].Glyph;
    EXPECT_EQ(line[c].Background, background) << "row " << row.Row << " column " << c + 1;
    EXPECT_FALSE(line[c].Reverse) << "row " << row.Row << " column " << c + 1;
    // A blank shows no foreground (the one after "abort:" among them).
    if (text[c] == ' ') continue;
    const int fg = colours == 16 ? row.Foreground : colours == 8 ? row.Foreground - 60 : 39;
    EXPECT_EQ(line[c].Foreground, fg) << "row " << row.Row << " column " << c + 1;
    if (colours != 16) {
      EXPECT_TRUE(line[c].Bold) << "row " << row.Row << " column " << c + 1;
    }
  }
  EXPECT_EQ(shown, text);
  // The rest of the row is the blank the title animation left: blanks on black. A blank shows
  // no foreground, and the device draws blanks in whatever foreground costs the fewest bytes.
  // Where the terminal erases in the current background (bce), or has no colours, the device
  // erases, and tmux then gives back no cells for the erased end of the row.
  if (!erases) {
    ASSERT_GE(line.size(), 80u) << "row " << row.Row;
  }
  for (std::size_t c = text.size(); c < std::min<std::size_t>(80, line.size()); ++c) {
    EXPECT_EQ(line[c].Glyph, " ") << "row " << row.Row << " column " << c + 1;
    EXPECT_EQ(line[c].Background, background) << "row " << row.Row << " column " << c + 1;
    EXPECT_FALSE(line[c].Reverse) << "row " << row.Row << " column " << c + 1;
  }
}

// A terminal type and how it shows colours.
struct TerminalCase {
  const char* Name;
  const char* Term;
  int Colours;  // 16; 8 (bright colours are bold); 0 (bright is bold, a background reverse)
  bool AltScreen;
  bool Erases;  // bce, or no colours: an erase shows the background wanted
};

std::ostream& operator<<(std::ostream& out, const TerminalCase& c) { return out << c.Name; }

class TmuxTerminals : public TmuxTest, public ::testing::WithParamInterface<TerminalCase> {};

// The prompt in its colours, then ENTER: the conversion and the farewell below the operator's
// screen (or, without an alternate screen, below the last frame), on each common terminal type.
TEST_P(TmuxTerminals, PromptInItsColoursThenTheFarewell) {
  const TerminalCase& c = GetParam();
  Pane pane(PaneOf(c.Term));
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt()) << pane.Tmux("capture-pane -p");
  const auto cells = Styled(pane);
  // Row 1: the title bar, yellow on red (bold and reverse without colours).
  const std::string bar = " TOLV_UP Version 1.0";
  ASSERT_GE(cells[0].size(), 80u);
  for (std::size_t col = 0; col < 80; ++col) {
    if (c.Colours == 0) {
      EXPECT_TRUE(cells[0][col].Reverse) << "column " << col + 1;
      if (cells[0][col].Glyph != " ") {
        EXPECT_TRUE(cells[0][col].Bold) << "column " << col + 1;
      }
      continue;
    }
    if (cells[0][col].Glyph != " ") {
      EXPECT_EQ(cells[0][col].Foreground, c.Colours == 8 ? 33 : 93) << "column " << col + 1;
    }
    EXPECT_EQ(cells[0][col].Background, 41) << "column " << col + 1;
  }
  EXPECT_EQ(pane.Line(1).substr(0, bar.size()), bar);
  for (const TextRow& row : Instructions) ExpectRow(cells, row, c.Colours, c.Erases);
  for (int r : {5, 10, 12}) EXPECT_EQ(pane.Line(r), "") << "row " << r;
  EXPECT_EQ(pane.Format("#{alternate_on}"), c.AltScreen ? "1" : "0");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_TRUE(pane::IsConverted(pane.ScoreFile())) << pane.ScoreFile();
  if (c.AltScreen) {
    pane::ExpectOperatorScreen(pane, {"", "Thank you for using TOLVANE!"});
  } else {
    // The device cannot read the operator's screen: the model's blank one is written back, the
    // farewell on its second row, the shell's cursor below it.
    EXPECT_EQ(pane.Line(1), "");
    EXPECT_EQ(pane.Line(2), "Thank you for using TOLVANE!");
    EXPECT_EQ(pane.Format("#{cursor_x},#{cursor_y}"), "0,2");
    EXPECT_EQ(pane.Modes("after.txt"), pane.Modes("before.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TmuxTerminals,
    ::testing::Values(TerminalCase{"Xterm256color", "xterm-256color", 16, true, true},
                      TerminalCase{"Xterm", "xterm", 8, true, true},
                      TerminalCase{"Linux", "linux", 8, false, true},
                      TerminalCase{"Vt100", "vt100", 0, false, true},
                      TerminalCase{"Screen256color", "screen-256color", 16, true, false},
                      TerminalCase{"Tmux256color", "tmux-256color", 16, true, false},
                      TerminalCase{"Screen", "screen", 8, true, false}),
    [](const ::testing::TestParamInfo<TerminalCase>& test) {
      return std::string(test.param.Name);
    });

// The frames the console hands a device over a run that stops at the prompt, from the same run
// on the test device (the terminal device starts from a blank screen, as the test device does).
const std::vector<console::Screen>& ModelFrames() {
  static const std::vector<console::Screen> frames = [] {
    console::TestDevice device;  // no keys: the prompt meets the end of the input
    console::Start(device);
    flow::RunUpgrade(linuxos::Layer(linuxos::SystemCalls()));
    std::vector<console::Screen> upToPrompt;
    for (const console::Screen& frame : device.Frames) {
      upToPrompt.push_back(frame);
      if (frame.Cells[13][0].Character == 'a' && frame.CursorRow == 14) break;  // "abort: "
    }
    return upToPrompt;
  }();
  return frames;
}

// True when the pane shows `frame` as a terminal with `colours` colours shows it: each glyph,
// the colours of a glyph with ink, the background of a blank. Where the terminal erases the
// row's end (bce, or no colours), tmux gives back no cells for it: they must be blank frame cells.
bool ShowsFrame(const std::vector<std::vector<StyledCell>>& cells, const console::Screen& frame,
                int colours, bool erases) {
  const terminal::Palette palette =
      terminal::ChoosePalette(colours == 16 ? 256 : colours, colours == 16 ? 65536 : 64);
  if (cells.size() < static_cast<std::size_t>(console::Rows)) return false;
  for (int r = 0; r < console::Rows; ++r) {
    const auto& line = cells[r];
    if (!erases && line.size() < 80) return false;
    for (int c = 0; c < console::Columns; ++c) {
      const console::Cell& want = frame.Cells[r][c];
      const char32_t code = console::Cp437Glyph(want.Character);
      const bool blank = code == U' ' || code == U'\u00A0';
      const terminal::Style style = terminal::StyleOf(want.Attribute, palette);
      const int background = colours == 0 ? 49 : 40 + style.Background;
      if (static_cast<std::size_t>(c) >= line.size()) {
        if (!blank || background != 40 + (colours == 0 ? 9 : 0) || style.Reverse) return false;
        continue;
      }
      const StyledCell& shown = line[c];
      if (shown.Background != background || shown.Reverse != style.Reverse) return false;
      if (blank) {
        if (shown.Glyph != " " && shown.Glyph != "\u00A0") return false;
        continue;
      }
      std::string glyph;
      if (code < 0x80) {
        glyph = std::string(1, static_cast<char>(code));
      } else if (code < 0x800) {
        glyph = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
      } else {
        glyph = {static_cast<char>(0xE0 | (code >> 12)),
                 static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (code & 0x3F))};
      }
      const int foreground = colours == 0           ? 39
                             : style.Foreground < 8 ? 30 + style.Foreground
                                                    : 90 + style.Foreground - 8;
      if (shown.Glyph != glyph || shown.Foreground != foreground || shown.Bold != style.Bold)
        return false;
    }
  }
  return true;
}

class TmuxSweep : public TmuxTest, public ::testing::WithParamInterface<TerminalCase> {};

// The pane read back again and again while the title animation runs: every screen it shows,
// from the first frame on, is one of the console's frames (the title bar, the sweep down, the
// sweep up, the prompt), and some of the sweep's are seen on the way.
TEST_P(TmuxSweep, EveryScreenSeenIsAFrameOfTheModel) {
  const TerminalCase& c = GetParam();
  const auto& frames = ModelFrames();
  ASSERT_GT(frames.size(), 50u);
  Pane pane(PaneOf(c.Term));
  pane.Start();
  int matched = -1, sweeps = 0, captures = 0;
  std::string unmatched;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    const std::string text = pane.Tmux("capture-pane -p -e -N");
    const auto cells = ParseStyled(text);
    int found = -1;
    for (std::size_t k = std::max(matched, 0); k < frames.size() && found < 0; ++k) {
      if (ShowsFrame(cells, frames[k], c.Colours, c.Erases)) found = static_cast<int>(k);
    }
    if (found < 0) {
      // Before the first frame the pane shows the operator's screen.
      if (matched >= 0) {
        unmatched = text;
        break;
      }
      continue;
    }
    ++captures;
    if (found > 0 && found + 1 < static_cast<int>(frames.size()) && found != matched) ++sweeps;
    matched = found;
    if (found + 1 == static_cast<int>(frames.size())) break;  // the prompt
  }
  EXPECT_TRUE(unmatched.empty()) << "a screen that is no frame of the model, after frame "
                                 << matched + 1 << ":\n"
                                 << unmatched;
  EXPECT_EQ(matched + 1, static_cast<int>(frames.size())) << "the prompt was not seen";
  EXPECT_GE(sweeps, 1) << "no frame of the sweep seen in " << captures << " readings";
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitForEnd());
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TmuxSweep,
    ::testing::Values(TerminalCase{"Xterm256color", "xterm-256color", 16, true, true},
                      TerminalCase{"Xterm", "xterm", 8, true, true},
                      TerminalCase{"Linux", "linux", 8, false, true},
                      TerminalCase{"Vt100", "vt100", 0, false, true},
                      TerminalCase{"Screen256color", "screen-256color", 16, true, false},
                      TerminalCase{"Tmux256color", "tmux-256color", 16, true, false}),
    [](const ::testing::TestParamInfo<TerminalCase>& test) {
      return std::string(test.param.Name);
    });

// Every frame of a whole run (title, both sweeps, the prompt, ENTER, the conversion, the closing
// title, the operator's screen and the farewell) as the console hands them to a device.
const std::vector<console::Screen>& WholeRunFrames() {
  static const std::vector<console::Screen> frames = [] {
    const auto home = std::filesystem::current_path();
    const auto dir = testsupport::NewScratchFolder("tolv_replay_");
    std::vector<console::Screen> all;
    if (dir.empty()) return all;
    std::filesystem::current_path(dir);
    testsupport::WriteFile("scoredat.tlv", testsupport::OldScoreFile());
    {
      console::TestDevice device;
      device.Enter();
      console::Start(device);
      flow::RunUpgrade(linuxos::Layer(linuxos::SystemCalls()));
      all = device.Frames;
    }
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
    return all;
  }();
  return frames;
}

// A terminal type, with the tty's line feeds as they are or as CR LF.
struct ReplayCase {
  TerminalCase Terminal;
  bool LineFeedReturns;
};

class TmuxReplay : public ::testing::TestWithParam<ReplayCase> {};

// The writer's bytes for each frame of a whole run, for the type's terminfo entry, sent one frame
// at a time into a pane (through a tty that adds CR to LF, or does not) and into the terminal
// model: after each, tmux shows the frame as the console has it, and so does the model.
TEST_P(TmuxReplay, EveryFrameShowsInTmuxAndInTheModel) {
  if (!testsupport::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const ReplayCase& c = GetParam();
  const auto& frames = WholeRunFrames();
  ASSERT_GT(frames.size(), 100u);
  if (!terminal::LoadTerminfo(c.Terminal.Term, STDOUT_FILENO))
    GTEST_SKIP() << "no terminfo entry for " << c.Terminal.Term;
  terminal::FrameWriter writer;
  terminal::SetUpWriter(writer, console::OutsideEncoding{.Utf8 = true}, c.LineFeedReturns);
  terminal::ResizeWriter(writer, console::Rows, console::Columns);
  termmodel::Terminal model;
  model.AutoMargins = writer.Profile.AutoMargins;
  model.EatsNewline = writer.Profile.EatsNewline;
  model.BackColorErase = writer.Profile.BackColorErase;
  model.LineFeedReturns = c.LineFeedReturns;
  model.Reset(console::Rows, console::Columns);

  testsupport::TmuxPane pane(testsupport::TmuxTerminal{"tmux-256color", 80, 25, 0});
  const std::string fifo = pane.Dir + "/frames";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pane.Start(std::string(c.LineFeedReturns ? "stty onlcr" : "stty -onlcr") + "; exec cat frames");
  std::ofstream out(fifo, std::ios::binary);
  ASSERT_TRUE(out.good());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k + 1));
    const std::string bytes = terminal::WriteFrame(writer, frames[k]);
    model.Feed(bytes);
    ASSERT_TRUE(model.Unknown.empty()) << model.Unknown.front();
    out << bytes << std::flush;
    bool shown = false;
    std::string text;
    for (int tries = 0; tries < 400 && !shown; ++tries) {
      text = pane.Tmux("capture-pane -p -e -N");
      shown = ShowsFrame(ParseStyled(text), frames[k], c.Terminal.Colours, c.Terminal.Erases);
    }
    ASSERT_TRUE(shown) << "tmux does not show frame " << k + 1 << ":\n" << text;
    for (int r = 0; r < console::Rows; ++r) {
      for (int col = 0; col < console::Columns; ++col) {
        const console::Cell& want = frames[k].Cells[r][col];
        const termmodel::ModelCell& cell = model.Cells[r][col];
        const terminal::Pen& pen = writer.Profile.Pens[want.Attribute];
        ASSERT_EQ(cell.Glyph, writer.Profile.GlyphBytes[want.Character])
            << "the model, row " << r + 1 << " column " << col + 1;
        ASSERT_EQ(cell.Background, pen.Background) << "row " << r + 1 << " column " << col + 1;
        if (!writer.Profile.Blank[want.Character]) {
          ASSERT_EQ(cell.Foreground, pen.Foreground) << "row " << r + 1 << " column " << col + 1;
        }
      }
    }
  }
  terminal::UnloadTerminfo();
}

std::vector<ReplayCase> ReplayCases() {
  const TerminalCase terminals[] = {
      {"Xterm256color", "xterm-256color", 16, true, true},
      {"Xterm", "xterm", 8, true, true},
      {"Linux", "linux", 8, false, true},
      {"Vt100", "vt100", 0, false, true},
      {"Screen256color", "screen-256color", 16, true, false},
      {"Tmux256color", "tmux-256color", 16, true, false},
      {"Ansi", "ansi", 8, false, false},
      {"RxvtUnicode", "rxvt-unicode", 16, true, true},
  };
  std::vector<ReplayCase> cases;
  for (const TerminalCase& t : terminals) {
    cases.push_back({t, true});
    cases.push_back({t, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Terminal, TmuxReplay, ::testing::ValuesIn(ReplayCases()),
                         [](const ::testing::TestParamInfo<ReplayCase>& test) {
                           return std::string(test.param.Terminal.Name) +
                                  (test.param.LineFeedReturns ? "CrLf" : "Lf");
                         });

// The PC's colours in its own order (bit 0 blue, bit 1 green, bit 2 red), and the colours of
// SGR 30-37 and 40-47 in theirs (bit 0 red, bit 1 green, bit 2 blue), named by the PC colour
// that each shows: brown is SGR's yellow, light grey its white.
const char* const PcColours[8] = {"black", "blue",    "green", "cyan",
                                  "red",   "magenta", "brown", "light grey"};
const char* const SgrColours[8] = {"black", "red",     "green", "brown",
                                   "blue",  "magenta", "cyan",  "light grey"};

// The SGR colour number (0-7) that shows PC colour `pc` (0-7): the one of the same name.
int SgrColourOf(int pc) {
  for (int n = 0; n < 8; ++n) {
    if (std::string(SgrColours[n]) == PcColours[pc]) return n;
  }
  return -1;
}

// How a terminal type shows the PC's sixteen foregrounds and eight backgrounds.
struct ChartCase {
  const char* Name;
  const char* Term;
  int Colours;  // 16, 8 (bright is bold) or 0 (bold for bright, reverse for a background)
};

std::ostream& operator<<(std::ostream& out, const ChartCase& c) { return out << c.Name; }

class TmuxColourChart : public TmuxTest, public ::testing::WithParamInterface<ChartCase> {};

// Every attribute drawn by the terminal device shows on the terminal as the PC colours of the
// same name; 8-colour terminals show bright as bold, terminals without colours as bold and reverse.
TEST_P(TmuxColourChart, EveryAttributeShowsThePcsColours) {
  const ChartCase& c = GetParam();
  Pane pane(PaneOf(c.Term, 80, 25, pane::Quote(TOLV_CHART_PATH)));
  pane.Start();
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Line(8) == "ABCDEFGHIJKLMNOP"; }))
      << pane.Tmux("capture-pane -p");
  const auto cells = Styled(pane);
  ASSERT_GE(cells.size(), 8u);
  for (int background = 0; background < 8; ++background) {
    ASSERT_GE(cells[background].size(), 16u) << "row " << background + 1;
    for (int foreground = 0; foreground < 16; ++foreground) {
      const StyledCell& cell = cells[background][foreground];
      const bool bright = foreground >= 8;
      SCOPED_TRACE(std::string(bright ? "bright " : "") + PcColours[foreground & 7] + " on " +
                   PcColours[background]);
      EXPECT_EQ(cell.Glyph, std::string(1, static_cast<char>('A' + foreground)));
      int fg = 39, bg = 49;
      bool bold = false, reverse = false;
      if (c.Colours == 0) {
        bold = bright;
        reverse = background != 0;
      } else {
        fg = (c.Colours == 16 && bright ? 90 : 30) + SgrColourOf(foreground & 7);
        bg = 40 + SgrColourOf(background);
        bold = c.Colours == 8 && bright;
      }
      EXPECT_EQ(cell.Foreground, fg);
      EXPECT_EQ(cell.Background, bg);
      EXPECT_EQ(cell.Bold, bold);
      EXPECT_EQ(cell.Reverse, reverse);
    }
  }
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_EQ(pane.Modes("after.txt"), pane.Modes("before.txt"));
}

INSTANTIATE_TEST_SUITE_P(Terminal, TmuxColourChart,
                         ::testing::Values(ChartCase{"SixteenColours", "tmux-256color", 16},
                                           ChartCase{"EightColoursAnd63Pairs", "screen", 8},
                                           ChartCase{"NoColours", "vt100", 0}),
                         [](const ::testing::TestParamInfo<ChartCase>& test) {
                           return std::string(test.param.Name);
                         });

TEST_F(TmuxTest, ReplyAbortsAndGivesTheOperatorsScreenBack) {
  Pane pane(PaneOf());
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  pane.Literal("no");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForLine(
      2, "Operation aborted.  Now returning to our regularly scheduled programming..."))
      << pane.Tmux("capture-pane -p");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  pane::ExpectOperatorScreen(pane, {"", "Thank you for using TOLVANE!"});
  EXPECT_EQ(pane.ScoreFile(), pane::OldScoreFile()) << "an aborted run leaves the file alone";
}

TEST_F(TmuxTest, EnterAloneConverts) {
  Pane pane(PaneOf());
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  pane::ExpectOperatorScreen(pane, {"", "Thank you for using TOLVANE!"});
  EXPECT_TRUE(pane::IsConverted(pane.ScoreFile())) << pane.ScoreFile();
}

TEST_F(TmuxTest, CtrlCAtThePromptEndsWith255) {
  Pane pane(PaneOf());
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  pane.Literal("ab");
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 255);
  pane::ExpectOperatorScreen(pane, {"^C"});
  EXPECT_EQ(pane.ScoreFile(), pane::OldScoreFile());
}

// Ctrl-C typed while a 4 GiB sparse score file is being read: the key is seen between two reads,
// the run ends with 255 and "^C" below the operator's screen (after the line
// end that ENTER wrote), and the file is as it was.
TEST_F(TmuxTest, CtrlCWhileAHugeFileIsReadKeepsIt) {
  Pane pane(PaneOf());
  const std::string file = pane.Dir + "/scoredat.tlv";
  struct stat before;
  if (!hugefile::MakeSparseFile(file, before))
    GTEST_SKIP() << "the file system here makes no sparse files";
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  const pid_t pid = pane.ProgramPid();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor([&] { return hugefile::BytesRead(pid) >= hugefile::WellInto; }, 30))
      << "the reading did not start";
  ASSERT_LT(hugefile::BytesRead(pid), hugefile::Size)
      << "the file was read to its end before the key";
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 255);
  // The line end that ENTER wrote, then "^C".
  pane::ExpectOperatorScreen(pane, {"", "^C"});
  EXPECT_TRUE(hugefile::Untouched(file, before)) << "the old file, not written";
}

// Sends tmux send-keys arguments one by one; "=text" is sent literally, in one write.
void SendKeys(const Pane& pane, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (key[0] == '=') {
      pane.Literal(key.substr(1));
    } else {
      pane.Keys(key);
    }
  }
}

// Keys of the line editor typed at the prompt, what the prompt row then shows, and whether the
// reply then confirms (converts) or aborts.
struct EditingCase {
  const char* Name;
  std::vector<std::string> Keys;  // tmux send-keys arguments; "=text" is sent literally
  const char* Row14;
  bool Converts;  // ENTER then converts; otherwise the reply is not empty, and Ctrl-C ends the run
};

std::ostream& operator<<(std::ostream& out, const EditingCase& c) { return out << c.Name; }

class TmuxEditing : public TmuxTest, public ::testing::WithParamInterface<EditingCase> {};

TEST_P(TmuxEditing, KeysAtThePrompt) {
  const EditingCase& c = GetParam();
  Pane pane(PaneOf());
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  SendKeys(pane, c.Keys);
  EXPECT_TRUE(pane.WaitForLine(14, c.Row14)) << pane.Line(14);
  if (!c.Converts) {
    // An aborting reply takes the whole alert; a Ctrl-C checks the outcome sooner.
    pane.Keys("C-c");
    ASSERT_TRUE(pane.WaitForEnd());
    EXPECT_EQ(pane.ExitCode(), 255);
    return;
  }
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_TRUE(pane::IsConverted(pane.ScoreFile())) << "the reply was empty";
}

INSTANTIATE_TEST_SUITE_P(
    Prompt, TmuxEditing,
    ::testing::Values(
        EditingCase{"BackspaceErases", {"=abc", "BSpace", "BSpace", "BSpace"}, "abort:", true},
        EditingCase{"EscapeErasesTheLine", {"=abc", "Escape"}, "abort:", true},
        EditingCase{"CursorAndFunctionKeysAreIgnored",
                    {"Up", "Left", "Home", "F1", "F5", "F12", "PageDown"},
                    "abort:",
                    true},
        EditingCase{"CtrlZIsIgnored", {"=a", "C-z", "BSpace"}, "abort:", true},
        EditingCase{"CtrlSErasesCtrlDBringsBack",
                    {"=ab", "C-s", "C-d", "C-a", "C-f", "C-s"},
                    "abort: a",
                    false},
        // A character typed in the terminal's encoding (UTF-8 here) is one key, the PC's glyph
        // for it; one the PC has no glyph for is a '?', and still a typed key.
        EditingCase{
            "TypedCharactersShowAsTheirPcGlyphs", {"=\xC3\xA9\xC3\xB1"}, "abort: éñ", false},
        EditingCase{"ACharacterThePcLacksIsAQuestionMark",
                    {"=\xE6\x97\xA5", "=x", "BSpace"},
                    "abort: ?",
                    false}),
    [](const ::testing::TestParamInfo<EditingCase>& test) { return std::string(test.param.Name); });

// Keys that could be read more than one way, sent at the prompt: a doubt never leaves the reply
// emptier than what was typed, so the file is converted only where nothing but ignored keys came.
struct BunchedCase {
  const char* Name;
  std::vector<std::string>
      Keys;  // tmux send-keys arguments; "=text" is sent literally, in one write
  bool Converts;
};

std::ostream& operator<<(std::ostream& out, const BunchedCase& c) { return out << c.Name; }

class TmuxBunchedKeys : public TmuxTest, public ::testing::WithParamInterface<BunchedCase> {};

TEST_P(TmuxBunchedKeys, TheReplyIsWhatWasTyped) {
  const BunchedCase& c = GetParam();
  Pane pane(PaneOf());
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  SendKeys(pane, c.Keys);
  if (!c.Converts) {
    ASSERT_TRUE(pane.WaitForLine(
        2, "Operation aborted.  Now returning to our regularly scheduled programming..."))
        << pane.Tmux("capture-pane -p");
  }
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  if (c.Converts) {
    EXPECT_TRUE(pane::IsConverted(pane.ScoreFile())) << "the reply was empty";
  } else {
    EXPECT_EQ(pane.ScoreFile(), pane::OldScoreFile())
        << "the reply was not empty: the file is untouched";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prompt, TmuxBunchedKeys,
    ::testing::Values(BunchedCase{"EscapeXEnterInOneWriteAborts", {"=\x1bx\r"}, false},
                      BunchedCase{"EscapeEnterInOneWriteConverts", {"=\x1b\r"}, true},
                      BunchedCase{"CursorKeyEnterInOneWriteConverts", {"=\x1b[A\r"}, true},
                      BunchedCase{"AltXThenEnterAborts", {"M-x", "Enter"}, false},
                      // Alt+Enter (ESC CR) is ENTER: it neither erases the line nor adds to it.
                      BunchedCase{"NThenAltEnterAborts", {"=n", "M-Enter"}, false},
                      BunchedCase{"NAndEscapeEnterInOneWriteAborts", {"=n\x1b\r"}, false},
                      BunchedCase{"AltEnterAloneConverts", {"M-Enter"}, true}),
    [](const ::testing::TestParamInfo<BunchedCase>& test) { return std::string(test.param.Name); });

// The banner sweep as the terminal shows it, sampled while it runs: while the title bar moves
// down, every sample shows banner lines on each row above it, the newest on row 1, never a blank
// row 1 pushed down without its banner.
TEST_F(TmuxTest, SweepFramesShowTheBannerOnRowOne) {
  const std::string bar = " TOLV_UP Version 1.0";
  const std::string banner = " Velmorix  Velmoorix";
  Pane pane(PaneOf());
  pane.Start();
  int lastBarRow = 0;
  int downSamples = 0;
  const bool prompt = pane.WaitFor(
      [&] {
        const std::vector<std::string> lines = pane.Lines();
        int barRow = 0;
        for (std::size_t r = 0; r < lines.size(); ++r) {
          if (lines[r].rfind(bar, 0) == 0) barRow = static_cast<int>(r) + 1;
        }
        if (barRow > 1 && barRow > lastBarRow) {
          ++downSamples;
          for (int r = 1; r < barRow; ++r) {
            EXPECT_EQ(lines[r - 1].rfind(banner, 0), 0u)
                << "row " << r << " with the bar on row " << barRow;
          }
        }
        if (barRow != 0) lastBarRow = barRow;
        return lines.size() >= 14 && lines[13] == "abort:";
      },
      15);
  ASSERT_TRUE(prompt) << pane.Tmux("capture-pane -p");
  EXPECT_GT(downSamples, 0) << "no sample caught the bar moving down";
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitForEnd());
}

// A terminal smaller than the screen shows what fits; growing it draws the rest at once.
TEST_F(TmuxTest, SmallTerminalThenResize) {
  Pane pane(PaneOf("tmux-256color", 60, 20));
  pane.Start();
  ASSERT_TRUE(pane.WaitForLine(13, "Press ENTER to continue with the installation process or any"));
  EXPECT_EQ(pane.Line(2), "Thank you for taking the time to update TOLVANE.");
  EXPECT_EQ(pane.Line(1), " TOLV_UP Version 1.0");
  pane.Tmux("resize-window -x 80 -y 25");
  ASSERT_TRUE(pane.WaitForLine(
      13, "Press ENTER to continue with the installation process or any other key to"))
      << pane.Tmux("capture-pane -p");
  EXPECT_EQ(pane.Line(1),
            " TOLV_UP Version 1.0                                        (c) TOLVANE project");
  EXPECT_EQ(pane.Line(11),
            "Be sure that you are in the old TOLVANE directory before running continuing...");
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 255);
}

// Without an alternate screen (the Linux console's terminfo entry) the program draws on the main
// screen and its last frame stays, with the shell going on below the program's cursor.
TEST_F(TmuxTest, NoAlternateScreenKeepsTheLastFrame) {
  Pane pane(PaneOf("linux"));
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
