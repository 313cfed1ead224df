// The whole run on the test device: the prompt, the three outcomes, the closing path, breaks,
// and the alert's timing on the virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/pick_file_layer.h"
#include "console/console.h"
#include "flow/flow.h"
#include "screenkit/ticks.h"
#include "tests/flow/watch_device.h"
#include "tests/support/files.h"
#include "tests/support/run_screens.h"
#include "tests/support/score_files.h"
#include "tests/support/scratch_folder.h"

namespace flow {
namespace {

namespace fs = std::filesystem;

constexpr long Noon = 12L * 60 * 60 * 100;
const std::string AbortMessage =
    "Operation aborted.  Now returning to our regularly scheduled programming...";
const std::string Farewell = "Thank you for using TOLVANE!";

// Ten entries in the old layout, and what a conversion on the test device's date makes of them.
std::string OldScores() { return testsupport::OldScoreFile(); }
std::string NewScores() { return testsupport::NewScoreFile("12/22/2026"); }

// Each run happens in a fresh directory of its own, which may hold a score file.
class RunTest : public testsupport::InScratchFolder {
 protected:
  RunTest() : InScratchFolder("tolv_flow_") {}

  // Puts a score file holding `bytes` in the directory.
  void WriteScores(const std::string& bytes) {
    std::ofstream(Dir / "scoredat.tlv", std::ios::binary) << bytes;
  }
  // The score file's bytes, or "(none)" when there is no file.
  std::string Scores() {
    if (!fs::exists(Dir / "scoredat.tlv")) return "(none)";
    return testsupport::ReadFile(Dir / "scoredat.tlv");
  }

  // A fresh device on `start` at noon; the keys are given afterwards.
  void Prepare(const console::Screen& start) {
    device = {};
    device.Initial = start;
    device.Now = Noon;
    device.Step = 1;
  }
  // One run, as the program makes it (Start begins the second ticks afresh).
  int Run() {
    console::Start(device);
    device.Started();
    return RunUpgrade(app::PickFileLayer());
  }
  // True when `text` was written to the console somewhere in the run.
  bool Logged(const std::string& text) const {
    return device.TextLog.find(text) != std::string::npos;
  }

  WatchDevice device;
};

// Keys that a case types at the prompt.
using Script = void (*)(console::TestDevice&);

struct ReplyCase {
  const char* Name;
  Script Keys;
  bool Converts;
};

TEST_F(RunTest, OnlyAnEmptyLineEndedByEnterConverts) {
  const ReplyCase cases[] = {
      {"ENTER alone", [](console::TestDevice& d) { d.Enter(); }, true},
      {"a blank", [](console::TestDevice& d) { d.Type(" \r"); }, false},
      {"a word", [](console::TestDevice& d) { d.Type("no\r"); }, false},
      {"typed and erased with Backspace", [](console::TestDevice& d) { d.Type("abc\b\b\b\r"); },
       true},
      {"typed and erased with Escape", [](console::TestDevice& d) { d.Type("abc\x1b\r"); }, true},
      {"cursor and function keys",
       [](console::TestDevice& d) {
         d.Extended();
         d.Extended();
         d.Enter();
       },
       true},
      // The input ran out before any line end: nobody confirmed.
      {"input ends with nothing typed", [](console::TestDevice&) {}, false},
      {"input ends after text", [](console::TestDevice& d) { d.Type("y"); }, false},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteScores(OldScores());
    Prepare(PatternScreen(10, 12));
    c.Keys(device);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(device.Finished);
    EXPECT_EQ(device.FinishCode, 0);
    EXPECT_EQ(Scores(), c.Converts ? NewScores() : OldScores());
    EXPECT_EQ(Logged(AbortMessage), !c.Converts);
    // The abort path shows the title once more and sounds the alert; a conversion shows nothing.
    EXPECT_EQ(console::Counters().VideoRequests[0x07], c.Converts ? 50 : 75);
    EXPECT_EQ(device.Tones.size(), c.Converts ? 0u : 1u);
    EXPECT_TRUE(Logged(Farewell));
  }
}

// The operator's screen starts with TextAttribute 79h (light grey background): every row below
// the title must still come out on black, without blink.
TEST_F(RunTest, PromptScreenHoldsTheInstructionsInTheirColours) {
  WriteScores(OldScores());
  Prepare(PatternScreen(10, 12));
  device.Enter();
  Run();
  ASSERT_FALSE(device.AtKey.empty());
  const console::Screen& s = device.AtKey[0];
  EXPECT_EQ(console::RowText(s, 1, 1, 20), TitleText);
  EXPECT_TRUE(AttributeRun(s, 1, 1, 80, 0x4E));
  for (const testsupport::PromptRow& expected : testsupport::PromptRows) {
    const int row = expected.Row;
    const int length = static_cast<int>(std::string_view(expected.Text).size());
    SCOPED_TRACE("row " + std::to_string(row));
    if (length > 0) {
      EXPECT_EQ(console::RowText(s, row, 1, length), expected.Text);
      EXPECT_TRUE(AttributeRun(s, row, 1, length, expected.Attribute));
    }
    EXPECT_TRUE(BlankRun(s, row, length + 1, 80, 0x01)) << "what the title animation left";
  }
  for (int row = 15; row <= 25; ++row) EXPECT_TRUE(BlankRun(s, row, 1, 80, 0x01)) << "row " << row;
  EXPECT_EQ(s.CursorColumn, 8);
  EXPECT_EQ(s.CursorRow, 14);
  EXPECT_EQ(s.TextAttribute, 0x0D);
}

TEST_F(RunTest, FirstWriteIsTheTitleBarWithEveryAttributeBitSet) {
  Prepare(PatternScreen(10, 12));
  device.Enter();
  Run();
  ASSERT_FALSE(device.Writes.empty());
  EXPECT_EQ(device.Writes[0].Bytes.substr(0, TitleText.size()), TitleText);
  EXPECT_EQ(device.Writes[0].Attribute, 0x4E);
}

struct OutcomeCase {
  const char* Name;
  Script Keys;
  const char* Scores;  // the file in the directory, or nullptr for none
  bool Folder;         // a folder stands under the score file's name, which cannot be read
  int Code;            // the run's exit code
};

// After every outcome the operator gets back the screen as it was, but for the bottom-right
// cell, which shows the blank the closing title left there; the farewell follows in light grey.
// The exit code tells a failure that kept the file apart from the outcomes that are no failure.
TEST_F(RunTest, EveryOutcomeGivesTheScreenBackAndSaysFarewell) {
  const std::string old = OldScores();
  const std::string converted = NewScores();
  const OutcomeCase cases[] = {
      {"aborted", [](console::TestDevice& d) { d.Type("x\r"); }, old.c_str(), false, 0},
      {"converted", [](console::TestDevice& d) { d.Enter(); }, old.c_str(), false, 0},
      {"no score file", [](console::TestDevice& d) { d.Enter(); }, nullptr, false, 0},
      {"already converted", [](console::TestDevice& d) { d.Enter(); }, converted.c_str(), false, 0},
      {"cannot be read", [](console::TestDevice& d) { d.Enter(); }, nullptr, true, 1},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir / "scoredat.tlv");
    if (c.Scores != nullptr) WriteScores(c.Scores);
    if (c.Folder) fs::create_directory(Dir / "scoredat.tlv");
    const console::Screen start = PatternScreen(10, 12);
    Prepare(start);
    c.Keys(device);
    EXPECT_EQ(Run(), c.Code);
    ASSERT_TRUE(device.Finished);
    EXPECT_EQ(device.FinishCode, c.Code);
    const console::Screen& s = device.FinalScreen;
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        if (r == 13 && col <= static_cast<int>(Farewell.size())) continue;
        const console::Cell expected =
            (col == 80 && r == 25) ? console::Cell{' ', 0x01} : CellOf(start, col, r);
        ASSERT_EQ(CellOf(s, col, r).Character, expected.Character) << col << "," << r;
        ASSERT_EQ(CellOf(s, col, r).Attribute, expected.Attribute) << col << "," << r;
      }
    }
    EXPECT_EQ(console::RowText(s, 13, 1, static_cast<int>(Farewell.size())), Farewell);
    EXPECT_TRUE(AttributeRun(s, 13, 1, static_cast<int>(Farewell.size()), 0x07));
    EXPECT_EQ(s.CursorColumn, 1);
    EXPECT_EQ(s.CursorRow, 14);
    EXPECT_EQ(s.TextAttribute, 0x07);
    EXPECT_EQ(s.ShapeStart, start.ShapeStart);
    EXPECT_EQ(s.ShapeEnd, start.ShapeEnd);
  }
}

// The two line ends of the closing path pass row 25: the restored screen moves up two rows.
// A run that Ctrl-Break or a stop signal ended keeps that code, but for a file that must be
// checked: then 3, whatever ended the run.
TEST(ExitStatus, OfAnEndedRunTellsAFileToCheckFirst) {
  using scorefile::UpgradeOutcome;
  const struct {
    UpgradeOutcome Outcome;
    int Expected255, Expected143;
  } cases[] = {
      {UpgradeOutcome::Converted, 255, 143},      {UpgradeOutcome::Missing, 255, 143},
      {UpgradeOutcome::AlreadyUpdated, 255, 143}, {UpgradeOutcome::NotConverted, 255, 143},
      {UpgradeOutcome::Interrupted, 255, 143},    {UpgradeOutcome::Incomplete, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Outcome));
    EXPECT_EQ(flow::ExitStatusOfEndedRun(c.Outcome, 255), c.Expected255);
    EXPECT_EQ(flow::ExitStatusOfEndedRun(c.Outcome, 143), c.Expected143);
  }
}

TEST_F(RunTest, SavedCursorOnRow25ScrollsTwoRowsAndPutsTheFarewellOnRow24) {
  WriteScores(OldScores());
  const console::Screen start = PatternScreen(33, 25);
  Prepare(start);
  device.Enter();
  EXPECT_EQ(Run(), 0);
  const console::Screen& s = device.FinalScreen;
  for (int r = 1; r <= 23; ++r) {
    for (int col = 1; col <= 80; ++col) {
      const console::Cell expected =
          (col == 80 && r == 23) ? console::Cell{' ', 0x01} : CellOf(start, col, r + 2);
      ASSERT_EQ(CellOf(s, col, r).Character, expected.Character) << col << "," << r;
      ASSERT_EQ(CellOf(s, col, r).Attribute, expected.Attribute) << col << "," << r;
    }
  }
  const int length = static_cast<int>(Farewell.size());
  EXPECT_EQ(console::RowText(s, 24, 1, length), Farewell);
  EXPECT_TRUE(AttributeRun(s, 24, 1, length, 0x07));
  EXPECT_TRUE(BlankRun(s, 24, length + 1, 80, 0x07));
  EXPECT_TRUE(BlankRun(s, 25, 1, 80, 0x07));
  EXPECT_EQ(s.CursorColumn, 1);
  EXPECT_EQ(s.CursorRow, 25);
}

struct BreakCase {
  const char* Name;
  Script Keys;
  long BreakAtWrite;
  int ExitCode;
  bool Caret;  // "^C" and a line end written last
};

// Whatever ends the run early, nothing runs after it: no conversion, no alert, no restore.
TEST_F(RunTest, BreakOrStopEndsTheRunAtOnce) {
  const BreakCase cases[] = {
      {"Ctrl-Break at the prompt", [](console::TestDevice& d) { d.CtrlBreak(); }, 0, 255, true},
      {"Ctrl-Break after typing",
       [](console::TestDevice& d) {
         d.Type("ab");
         d.CtrlBreak();
       },
       0, 255, true},
      {"Ctrl-C typed as a byte", [](console::TestDevice& d) { d.Type("\x03"); }, 0, 255, true},
      {"Ctrl-Break while the title bar is written", [](console::TestDevice& d) { d.Enter(); }, 1,
       255, true},
      {"Ctrl-Break while the instructions are written", [](console::TestDevice& d) { d.Enter(); },
       30, 255, true},
      {"stop signal at the prompt", [](console::TestDevice& d) { d.Stop(15); }, 0, 128 + 15, false},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteScores(OldScores());
    Prepare(PatternScreen(10, 12));
    c.Keys(device);
    device.BreakAtWrite = c.BreakAtWrite;
    EXPECT_EQ(Run(), c.ExitCode);
    EXPECT_TRUE(device.Finished);
    EXPECT_EQ(device.FinishCode, c.ExitCode);
    EXPECT_EQ(Scores(), OldScores());
    EXPECT_TRUE(device.Tones.empty());
    EXPECT_EQ(console::Counters().VideoRequests[0x09], 0) << "the screen is not written back";
    EXPECT_FALSE(Logged(Farewell));
    const std::string& log = device.TextLog;
    const std::string caret = "^C\r\n";
    EXPECT_EQ(log.size() >= caret.size() &&
                  log.compare(log.size() - caret.size(), caret.size(), caret) == 0,
              c.Caret);
  }
}

// The alert after the abort message: the tone starts at once, since it is the run's first tick,
// lasts to the next change of the second, and the run goes on four seconds after it stops.
TEST_F(RunTest, AbortMessageThenToneThenFourSecondsThenTheClosingTitle) {
  WriteScores(OldScores());
  Prepare(PatternScreen(10, 12));
  device.Type(" \r");
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(device.Tones.size(), 1u);
  const console::ToneRecord& tone = device.Tones[0];
  EXPECT_EQ(tone.Hz, 1000u);
  EXPECT_EQ(tone.Start, Noon + 1) << "one clock read, and the tone is on";
  EXPECT_EQ(tone.Stop, Noon + 101) << "the read that saw 12:00:01.00 is followed by its end";

  // The abort message stands on row 2 in light grey while the tone sounds.
  ASSERT_EQ(device.AtTone.size(), 1u);
  const console::Screen& s = device.AtTone[0];
  EXPECT_EQ(console::RowText(s, 2, 1, static_cast<int>(AbortMessage.size())), AbortMessage);
  EXPECT_TRUE(AttributeRun(s, 2, 1, static_cast<int>(AbortMessage.size()), 0x07));
  EXPECT_EQ(s.CursorColumn, 1);
  EXPECT_EQ(s.CursorRow, 3);
  for (int r = 3; r <= 25; ++r) EXPECT_TRUE(BlankRun(s, r, 1, 80, 0x01)) << "row " << r;

  // The first write after the tone is the closing title bar, four seconds after the tone ended.
  const WatchDevice::Write* next = nullptr;
  for (const WatchDevice::Write& w : device.Writes) {
    if (w.Time > tone.Start) {
      next = &w;
      break;
    }
  }
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Bytes.substr(0, TitleText.size()), TitleText);
  EXPECT_EQ(next->Time - tone.Stop, 400);
}

// A conversion that cannot be done tells so from column 1 of the row below the prompt.
TEST_F(RunTest, ConversionMessageFollowsThePrompt) {
  Prepare(PatternScreen(10, 12));
  device.Enter();
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(device.AtTone.size(), 1u);
  const console::Screen& s = device.AtTone[0];
  EXPECT_EQ(console::RowText(s, 14, 1, 7), "abort: ");
  EXPECT_EQ(console::RowText(s, 15, 1, 25), "Cannot open SCOREDAT.TLV.");
  EXPECT_EQ(CellOf(s, 1, 15).Attribute, 0x04);
}

}  // namespace
}  // namespace flow
