// The DOS program's paths that end in a message, in DOSBox: the abort, no score file, a file
// already converted, a value of entry 10 that is no number, a file on a drive that cannot be
// written, the scores that an earlier run left beside a missing file, the operator's own backup
// alone (no score file), critical errors, a file in a folder past DOS's path length, and too
// little memory. Each message is kept as the program shows it before its alert, and the file is
// checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "tests/dos/dos_test_support.h"
#include "tests/support/score_files.h"

namespace dostest {
namespace {

using testsupport::NewScoreFile;
using testsupport::OldScoreFile;

// OldScoreFile with entry 10's second value no number.
std::string BadEntry10() {
  std::string text = OldScoreFile("Bad");
  const std::size_t last = text.rfind("-10\r\n");
  return text.replace(last, 3, "x12");
}

// The message is kept at the program's first clock read: its alert's first wait for a tick.
constexpr const char* EnterThenMessage = "keys \\r\r\nonclock 0 dump\r\n";

// Seven folders below the case's DEEPPATH: C:\DEEPPATH\AAAAAAAA\...\GGGGGGGG, 74 characters, past
// the 64 that DOS allows a folder. DOSBox enters it and lists it, but a name in it is past the 80
// of its full names, so that nothing in it opens ("path not found"). Its parent, 65 characters,
// still holds files that open.
const std::string Near = "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF";
const std::string Deep = Near + "\\GGGGGGGG";

// One DOSBox: the alerts wait on the launcher's clock, which does not keep them waiting.
std::vector<Group> Cases() {
  Case readOnly{"RDONLY", {{"SCOREDAT.TLV", OldScoreFile("Locked")}}, {}, {{EnterThenMessage}}};
  readOnly.AlsoDriveD = Case::DriveD::ReadOnlyStart;
  // Both runs start in the deep folder: the first finds its score file, the second converts the
  // one in the parent ("..") and comes back.
  Case deep{"DEEPPATH",
            {{Deep + "\\SCOREDAT.TLV", OldScoreFile("Deep")},
             {Near + "\\SCOREDAT.TLV", OldScoreFile("Near")}},
            {Deep},
            {{EnterThenMessage}, {"date 2026 3 5\r\nkeys \\r\r\n", "TOLV_UP.EXE", ".."}}};
  deep.StartIn = Deep;
  return {{{
      Case{"ABORT",
           {{"SCOREDAT.TLV", OldScoreFile("Abort")}},
           {},
           {{"fill 10 12\r\ndump\r\nwait\r\nkeys x\\r\r\nonclock 0 dump\r\n"}}},
      Case{"MISSING", {}, {}, {{EnterThenMessage}}},
      Case{"ALREADY", {{"SCOREDAT.TLV", NewScoreFile("01/02/2025")}}, {}, {{EnterThenMessage}}},
      // 52 KiB free: the file loads, but there is no room for its data and stack. The message
      // is written on the start-up stack, with the deep hooks on it.
      Case{"LOWMEM",
           {{"SCOREDAT.TLV", OldScoreFile("Low")}},
           {},
           {{"memory 52\r\ndeep\r\nkeys \\r\r\n"}}},
      // Room for the PSP and two whole segments is always enough.
      Case{"ROOMY",
           {{"SCOREDAT.TLV", OldScoreFile("Roomy")}},
           {},
           {{"memory 130\r\ndate 2026 3 5\r\nkeys \\r\r\n"}}},
      Case{"ENTRY10", {{"SCOREDAT.TLV", BadEntry10()}}, {}, {{EnterThenMessage}}},
      readOnly,
      Case{"LEFTOVR", {{"TOLV_UPO.TLV", OldScoreFile("Left")}}, {}, {{EnterThenMessage}}},
      // Only the operator's own backup: no score file, whatever it holds.
      Case{"OWNOLD", {{"SCOREDAT.OLD", OldScoreFile("Own")}}, {}, {{EnterThenMessage}}},
      deep,
  }}};
}

TEST(DosMessages, AnyTypedReplyAbortsWithTheMessageOnRow2AndGivesTheScreenBack) {
  TOLV_BATCH();
  const RunResult run = batch.Result("ABORT", 1);
  ASSERT_TRUE(run.Ran);
  ASSERT_EQ(run.Screens.size(), 3u);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(RowHolds(
      run.Screens[1], 1,
      "Operation aborted.  Now returning to our regularly scheduled programming...", 0x07));
  EXPECT_TRUE(GivenBackWithFarewell(run.Screens[0], run.Last()));
  EXPECT_EQ(batch.File("ABORT", "SCOREDAT.TLV"), OldScoreFile("Abort"));
  EXPECT_EQ(run.SpeakerPort & 0x03, 0);
}

// Each message path: its lines under the prompt (rows from 0), its exit code, the file after.
TEST(DosMessages, EveryPathThatCannotConvertTellsWhyAndLeavesTheFiles) {
  TOLV_BATCH();
  struct Expect {
    const char* Folder;
    int ExitCode;
    std::uint8_t Attribute;
    std::vector<std::pair<int, std::string>> Rows;
    const char* File;      // the file that must be as it was
    std::string Contents;  // what it holds, or "" for no file under the name
  };
  const std::vector<Expect> expected = {
      {"MISSING",
       0,
       0x04,
       {{14, "Cannot open SCOREDAT.TLV.  I am assuming there is none present and will"},
        {15, "let the main program create it."}},
       "SCOREDAT.TLV",
       ""},
      {"ALREADY",
       0,
       0x07,
       {{15, "SCOREDAT.TLV has already been updated!  Aborting update process."}},
       "SCOREDAT.TLV",
       NewScoreFile("01/02/2025")},
      {"ENTRY10",
       0,
       0x07,
       {{15, "SCOREDAT.TLV has already been updated!  Aborting update process."}},
       "SCOREDAT.TLV",
       BadEntry10()},
      {"RDONLY",
       1,
       0x04,
       {{14, "Cannot write SCOREDAT.TLV.  The old file has been kept unchanged."}},
       "SCOREDAT.TLV",
       OldScoreFile("Locked")},
      {"LEFTOVR",
       1,
       0x04,
       {{14, "Cannot open SCOREDAT.TLV.  An earlier run left"}},
       "TOLV_UPO.TLV",
       OldScoreFile("Left")},
      {"OWNOLD",
       0,
       0x04,
       {{14, "Cannot open SCOREDAT.TLV.  I am assuming there is none present and will"},
        {15, "let the main program create it."}},
       "SCOREDAT.OLD",
       OldScoreFile("Own")},
  };
  // The scores left beside a missing file: where, and what to do.
  {
    const std::string message = MessageFrom(batch.Result("LEFTOVR", 1).Screens.at(0), 14);
    EXPECT_NE(message.find("TOLV_UPO.TLV; rename it to SCOREDAT.TLV and run again."),
              std::string::npos)
        << message;
  }
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.Folder);
    const RunResult run = batch.Result(e.Folder, 1);
    ASSERT_TRUE(run.Ran);
    ASSERT_EQ(run.Screens.size(), 2u);
    EXPECT_EQ(run.ExitCode, e.ExitCode);
    EXPECT_FALSE(run.ScriptRanOut);
    for (const auto& [row, text] : e.Rows)
      EXPECT_TRUE(RowHolds(run.Screens[0], row, text, e.Attribute));
    bool present = false;
    EXPECT_EQ(batch.File(e.Folder, e.File, &present), e.Contents);
    EXPECT_EQ(present, !e.Contents.empty());
    // Nothing new beside it: no new text, no backup, no file created under the name.
    for (const char* other : {"TOLV_UPN.TLV", "TOLV_UPO.TLV", "SCOREDAT.TLV"}) {
      if (std::string(other) == e.File) continue;
      bool there = true;
      batch.File(e.Folder, other, &there);
      EXPECT_FALSE(there) << other;
    }
  }
}

// A score file in a folder past DOS's path length is one that cannot be read, not one that is not
// there: the game could not make one there either. Its message, exit code 1 and the file as it
// was, nothing beside it. The folder the runs start in, longer than the 64 bytes that DOS
// promises for it, is the current one again after a run that entered another.
TEST(DosMessages, AScoreFilePastDosPathLengthCannotBeReadAndIsKept) {
  TOLV_BATCH();
  const std::string started = "C:\\DEEPPATH\\" + Deep;
  const RunResult run = batch.Result("DEEPPATH", 1);
  ASSERT_TRUE(run.Ran);
  ASSERT_EQ(run.Screens.size(), 2u);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.ErrorLevel, 1);
  EXPECT_FALSE(run.ScriptRanOut);
  EXPECT_TRUE(RowHolds(
      run.Screens[0], 14,
      "Cannot read SCOREDAT.TLV: Path not found.  The file has been left as it is.", 0x04));
  EXPECT_EQ(run.Folder, started);
  EXPECT_EQ(batch.File("DEEPPATH", Deep + "\\SCOREDAT.TLV"), OldScoreFile("Deep"));
  std::string deepOnHost = Deep;
  std::replace(deepOnHost.begin(), deepOnHost.end(), '\\', '/');
  const Batch& ran = *batch.Ran[batch.Owner.at("DEEPPATH")];
  EXPECT_EQ(testsupport::Entries(ran.HostFolder("DEEPPATH") / deepOnHost),
            std::vector<std::string>{"SCOREDAT.TLV"});
  // The folder's parent is within DOS's reach: named from the deep one, its file converts.
  const RunResult parent = batch.Result("DEEPPATH", 2);
  ASSERT_TRUE(parent.Ran);
  EXPECT_EQ(parent.ExitCode, 0) << parent.Last().Shown();
  EXPECT_EQ(batch.File("DEEPPATH", Near + "\\SCOREDAT.TLV"), NewScoreFile("03/05/2026", "Near"));
  EXPECT_EQ(parent.Folder, started);
  EXPECT_EQ(batch.File("DEEPPATH", Deep + "\\SCOREDAT.TLV"), OldScoreFile("Deep"));
}

// Too little memory is told before the program does anything: how much it needs and how much
// there is, exit code 1, the file as it was.
TEST(DosMessages, TooLittleMemoryTellsWhatIsNeededAndKeepsTheFile) {
  TOLV_BATCH();
  const RunResult low = batch.Result("LOWMEM", 1);
  ASSERT_TRUE(low.Ran);
  EXPECT_EQ(low.ExitCode, 1);
  EXPECT_EQ(low.ErrorLevel, 1);
  EXPECT_EQ(batch.File("LOWMEM", "SCOREDAT.TLV"), OldScoreFile("Low"));
  std::string line;
  for (int r = 0; r < 25 && line.empty(); ++r) {
    if (low.Last().Text(r).rfind("tolv_up: not enough memory: ", 0) == 0) line = low.Last().Text(r);
  }
  ASSERT_FALSE(line.empty()) << low.Last().Shown();
  std::cout << line << "\n";
  int needed = 0, free = 0;
  char end = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "tolv_up: not enough memory: %d KB needed, %d KB fre%c",
                        &needed, &free, &end),
            3)
      << line;
  EXPECT_LE(free, 52) << line;
  EXPECT_GE(free, 48) << line;
  EXPECT_GT(needed, free) << line;
  EXPECT_LE(needed, 129) << line;  // the PSP and two segments at most
  // With room for the PSP and two whole segments, the same program converts.
  const RunResult roomy = batch.Result("ROOMY", 1);
  ASSERT_TRUE(roomy.Ran);
  EXPECT_EQ(roomy.ExitCode, 0) << roomy.Last().Shown();
  EXPECT_TRUE(testsupport::IsConverted(batch.File("ROOMY", "SCOREDAT.TLV"), "Roomy"));
}

}  // namespace
}  // namespace dostest

int main(int argc, char** argv) { return dostest::RunBatchedTests(argc, argv, dostest::Cases()); }
