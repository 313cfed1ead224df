// The DOS program in DOSBox as an operator runs it: a conversion with the operator's screen given
// back, keys typed ahead, Ctrl-Break at the prompt, during the tone and in the pause, an earlier
// run's backup and the operator's own beside the file, the folder operand with and without a
// drive, a folder that cannot be entered, /? on the screen and into a file, and --help to a full
// disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "scorefile/score_read.h"
#include "scorefile/score_write.h"
#include "tests/dos/dos_test_support.h"
#include "tests/dos/path_cases.h"
#include "tests/support/score_files.h"

namespace dostest {
namespace {

using testsupport::NewScoreFile;
using testsupport::OldScoreFile;

// An old file with every oddity the reading pass knows: a name of 45 bytes, signs, "$" and leading
// zeros, blanks and tabs around a value, a blank line where a value is expected, text after a
// value, a line ended by CR alone, and a Ctrl-Z after the thirtieth line.
std::string OddOldFile() {
  std::string text;
  text += std::string(45, 'N') + "\r\n+17\r\n$1F\r\n";
  text += "\r\n0042\r\n-2147483647\r\n";
  text += "Tab\tName\r\n \t 42 points\r\n\r\n7\r\n";
  text += "CR alone\r5\r6\r\n";
  for (int k = 5; k <= 10; ++k)
    text += "E" + std::to_string(k) + "\r\n" + std::to_string(k) + "\r\n$FFFFFFFF\r\n";
  return text + "\x1A" + "trailing";
}

// What the Linux build writes for `old` on `date`: the same reading pass and layout, built here.
std::string LinuxConversion(const std::string& old, const std::string& date) {
  struct Source {
    const std::string* Text;
  } source{&old};
  auto read = [](void* context, std::uint8_t* buffer, std::size_t size,
                 std::uint64_t offset) -> std::ptrdiff_t {
    const std::string& text = *static_cast<Source*>(context)->Text;
    if (offset >= text.size()) return 0;
    const std::size_t count = std::min<std::size_t>(size, text.size() - offset);
    std::copy_n(text.data() + offset, count, buffer);
    return static_cast<std::ptrdiff_t>(count);
  };
  auto reader = std::make_unique<scorefile::ScoreReader>();
  scorefile::StartReading(*reader, scorefile::ReadSource{read, &source});
  scorefile::ScoreTable table{};
  if (scorefile::ReadScoreTable(*reader, table) != scorefile::ReadOutcome::Complete) return "";
  scorefile::NewLayoutText out;
  for (const scorefile::ScoreEntry& entry : table) scorefile::AppendEntry(out, entry, date);
  return std::string(scorefile::View(out));
}

// Ctrl-Break ends the run where it stands: "^C" on the row below, exit 255, nothing given back.
Case BreakCase(const std::string& folder, const std::string& when) {
  return Case{folder, {{"SCOREDAT.TLV", OldScoreFile(folder)}}, {}, {{"wait\r\n" + when}}};
}

std::vector<Case> Cases() {
  Case otherDrive{"DRIVED",
                  {{"GAME\\SCOREDAT.TLV", OldScoreFile("DriveD")}},
                  {"GAME"},
                  {{"date 2026 3 5\r\nkeys \\r\r\n", "TOLV_UP.EXE", "D:\\GAME"}}};
  otherDrive.AlsoDriveD = Case::DriveD::Writable;
  return {
      otherDrive,
      // A display in the 40-column colour text mode 1 keeps its mode.
      Case{"NARROW",
           {{"SCOREDAT.TLV", OldScoreFile("Narrow")}},
           {},
           {{"date 2026 3 5\r\nmode 1\r\nkeys \\r\r\n"}}},
      // A graphics program left the display in mode 13h: the run switches it to text mode 3.
      Case{"GRAPHIC",
           {{"SCOREDAT.TLV", OldScoreFile("Graphic")}},
           {},
           {{"date 2026 3 5\r\nmode 19\r\nkeys \\r\r\n"}}},
      Case{"CONVERT",
           {{"SCOREDAT.TLV", OldScoreFile("Conv")}},
           {},
           {{"date 2026 3 5\r\nfill 10 12\r\ndump\r\nwait\r\ndump\r\nkeys \\r\r\n"}}},
      Case{"ODDFILE", {{"SCOREDAT.TLV", OddOldFile()}}, {}, {{"date 2026 12 25\r\nkeys \\r\r\n"}}},
      // Typed while the title runs: read at the prompt. Cursor keys, a function key and a word
      // erased with Escape leave the reply empty.
      // A backup that an earlier run left beside the file may hold the only copy of the scores:
      // the run names it and converts nothing.
      Case{"STALE",
           {{"SCOREDAT.TLV", OldScoreFile("Stale")}, {"TOLV_UPO.TLV", "an earlier run's\r\n"}},
           {},
           {{"date 2026 3 5\r\nkeys \\r\r\nonclock 0 dump\r\n"}}},
      // The operator's own backups under the names DOS users and other installers give them.
      Case{"OWNBAK",
           {{"SCOREDAT.TLV", OldScoreFile("OwnBak")},
            {"SCOREDAT.OLD", "my notes\r\n"},
            {"SCOREDAT.NEW", OldScoreFile("Mine")}},
           {},
           {{"date 2026 3 5\r\nkeys \\r\r\n"}}},
      Case{"TYPED",
           {{"SCOREDAT.TLV", OldScoreFile("Typed")}},
           {},
           {{"date 2026 3 5\r\nkeys \\k48\\k3Babc\\e\\r\r\n"}}},
      BreakCase("BRKPROM", "break\r\n"),
      BreakCase("BRKCTLC", "keys \\x03\r\n"),
      // Ctrl-C typed while the title runs ends the run at its next write.
      Case{"BRKAHEA", {{"SCOREDAT.TLV", OldScoreFile("BRKAHEA")}}, {}, {{"keys \\x03\r\n"}}},
      // The screen kept during the tone and during the pause after it.
      // On DOS's own clock, as every other case on the launcher's.
      Case{"TONE",
           {{"SCOREDAT.TLV", OldScoreFile("Tone")}},
           {},
           {{"realclock\r\nwait\r\nkeys x\\r\r\nonclock 1 dump\r\n"}}},
      Case{"QUIET",
           {{"SCOREDAT.TLV", OldScoreFile("Quiet")}},
           {},
           {{"wait\r\nkeys x\\r\r\nonclock 3 dump\r\n"}}},
      BreakCase("BRKTONE", "keys x\\r\r\nonclock 1 break\r\n"),
      BreakCase("BRKPAUS", "keys x\\r\r\nonclock 3 break\r\n"),
      Case{"FOLDER",
           {{"GAME\\SCOREDAT.TLV", OldScoreFile("Folder")}},
           {"GAME"},
           {{"date 2026 3 5\r\nkeys \\r\r\n", "TOLV_UP.EXE", "GAME"}}},
      Case{"DRIVE",
           {{"GAME\\SCOREDAT.TLV", OldScoreFile("Drive")}},
           {"GAME"},
           {{"date 2026 3 5\r\nkeys \\r\r\n", "TOLV_UP.EXE", "c:\\DRIVE\\GAME"}}},
      Case{"NOPLACE", {{"SCOREDAT.TLV", OldScoreFile()}}, {}, {{"", "TOLV_UP.EXE", "NOWHERE"}}},
      Case{"USAGE", {}, {}, {{"", "TOLV_UP.EXE", "ONE TWO"}}},
      Case{"HELP",
           {},
           {},
           {{"fill 0 0\r\n", "TOLV_UP.EXE", "/?"},
            {"", "TOLV_UP.EXE", "/? >HELP.TXT"},
            {"", "TOLV_UP.EXE", "--help >HELP2.TXT"}}},
      // Standard output on a full disk: the help cannot be written.
      Case{"FULL", {}, {}, {{"", "TOLV_UP.EXE", "--help >A:\\HELP.TXT"}}, Case::DriveD::None, true},
  };
}

// On a PC whose BIOS writes strings, and on one whose BIOS does not (OLDBIOS, displays_test.cpp),
// where every cell goes through 09h: the same screens.
TEST(DosRun, EnterConvertsAndGivesTheScreenBackCellForCellWithTheFarewellBelowTheCursor) {
  TOLV_BATCH();
  for (const auto& [folder, tag] :
       {std::pair{"CONVERT", "Conv"}, std::pair{"OLDBIOS", "OldBios"}}) {
    SCOPED_TRACE(folder);
    const RunResult run = batch.Result(folder, 1);
    ASSERT_TRUE(run.Ran);
    ASSERT_EQ(run.Screens.size(), 3u);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_FALSE(run.ScriptRanOut);
    EXPECT_EQ(batch.File(folder, "SCOREDAT.TLV"), NewScoreFile("03/05/2026", tag));
    const ScreenDump& prompt = run.Screens[1];
    EXPECT_TRUE(RowHolds(prompt, 0, " TOLV_UP Version 1.0", 0x4E));
    for (const testsupport::TextRow& row : testsupport::Instructions)
      EXPECT_TRUE(RowHolds(prompt, row.Row - 1, row.Text, PcAttribute(row.Foreground)));
    EXPECT_EQ(prompt.Column, 7);
    EXPECT_EQ(prompt.Row, 13);
    EXPECT_TRUE(GivenBackWithFarewell(run.Screens[0], run.Last()));
    // The cursor has the shape it had, and the speaker is silent.
    EXPECT_EQ(run.Last().ShapeStart, run.Screens[0].ShapeStart);
    EXPECT_EQ(run.Last().ShapeEnd, run.Screens[0].ShapeEnd);
    EXPECT_EQ(run.SpeakerPort & 0x03, 0);
    EXPECT_EQ(run.Folder, std::string("C:\\") + folder);
    // Nothing is left beside the file.
    for (const char* ours : {"TOLV_UPO.TLV", "TOLV_UPN.TLV"}) {
      bool present = true;
      batch.File(folder, ours, &present);
      EXPECT_FALSE(present) << ours;
    }
  }
}

// The operator's SCOREDAT.OLD and SCOREDAT.NEW are theirs: ENTER converts, exit 0, and their
// files are byte for byte as they were, with nothing of ours beside them.
TEST(DosRun, TheOperatorsOwnBackupsAreLeftAloneAndTheFileConverted) {
  TOLV_BATCH();
  const RunResult run = batch.Result("OWNBAK", 1);
  ASSERT_TRUE(run.Ran);
  EXPECT_EQ(run.ExitCode, 0) << run.Last().Shown();
  EXPECT_EQ(batch.File("OWNBAK", "SCOREDAT.TLV"), NewScoreFile("03/05/2026", "OwnBak"));
  EXPECT_EQ(batch.File("OWNBAK", "SCOREDAT.OLD"), "my notes\r\n");
  EXPECT_EQ(batch.File("OWNBAK", "SCOREDAT.NEW"), OldScoreFile("Mine"));
  for (const char* ours : {"TOLV_UPO.TLV", "TOLV_UPN.TLV"}) {
    bool present = true;
    batch.File("OWNBAK", ours, &present);
    EXPECT_FALSE(present) << ours;
  }
}

TEST(DosRun, ConvertsEveryOddityAsTheLinuxBuildDoes) {
  TOLV_BATCH();
  const RunResult run = batch.Result("ODDFILE", 1);
  ASSERT_TRUE(run.Ran);
  EXPECT_EQ(run.ExitCode, 0);
  const std::string expected = LinuxConversion(OddOldFile(), "12/25/2026");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(batch.File("ODDFILE", "SCOREDAT.TLV"), expected);
}

TEST(DosRun, ABackupLeftBesideTheFileIsNamedAndNothingIsConverted) {
  TOLV_BATCH();
  const RunResult run = batch.Result("STALE", 1);
  ASSERT_TRUE(run.Ran);
  ASSERT_EQ(run.Screens.size(), 2u);
  EXPECT_EQ(run.ExitCode, 1);
  const std::string message = MessageFrom(run.Screens[0], 14);
  EXPECT_NE(message.find("left the scores in TOLV_UPO.TLV, beside SCOREDAT.TLV."),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("Nothing has been converted."), std::string::npos) << message;
  EXPECT_EQ(batch.File("STALE", "SCOREDAT.TLV"), OldScoreFile("Stale"));
  EXPECT_EQ(batch.File("STALE", "TOLV_UPO.TLV"), "an earlier run's\r\n");
}

TEST(DosRun, KeysTypedDuringTheTitleAreReadAtThePromptAndExtendedKeysAreIgnored) {
  TOLV_BATCH();
  const RunResult run = batch.Result("TYPED", 1);
  ASSERT_TRUE(run.Ran);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_FALSE(run.ScriptRanOut);
  EXPECT_EQ(batch.File("TYPED", "SCOREDAT.TLV"), NewScoreFile("03/05/2026", "Typed"));
}

// Ctrl-Break ends the run at once with 255: "^C" on the row below, the screen not given back,
// the file untouched, the speaker silent, the vectors given back (the next runs of the batch
// depend on that).
TEST(DosRun, CtrlBreakAtThePromptInTheToneAndInThePauseEndsWith255AndLeavesTheFile) {
  TOLV_BATCH();
  struct Expect {
    const char* Folder;
    int Row;  // where "^C" stands, from 0
    int Column;
  };
  for (const Expect& e : {Expect{"BRKPROM", 13, 7}, Expect{"BRKCTLC", 13, 7},
                          Expect{"BRKTONE", 2, 0}, Expect{"BRKPAUS", 2, 0}}) {
    SCOPED_TRACE(e.Folder);
    const RunResult run = batch.Result(e.Folder, 1);
    ASSERT_TRUE(run.Ran);
    EXPECT_EQ(run.ExitCode, 255);
    EXPECT_FALSE(run.ScriptRanOut);
    EXPECT_EQ(run.SpeakerPort & 0x03, 0);
    EXPECT_EQ(batch.File(e.Folder, "SCOREDAT.TLV"), OldScoreFile(e.Folder));
    const ScreenDump& last = run.Last();
    EXPECT_EQ(last.Text(e.Row).substr(e.Column), "^C") << last.Shown();
    EXPECT_EQ(last.Row, e.Row + 1);
    EXPECT_EQ(last.Column, 0);
    if (e.Row == 2) {
      EXPECT_TRUE(RowHolds(last, 1, "Operation aborted.", 0x07));
    }
  }
}

TEST(DosRun, ADisplayInAGraphicsModeIsSwitchedToTextModeAndTheRunGoesThrough) {
  TOLV_BATCH();
  const RunResult run = batch.Result("GRAPHIC", 1);
  ASSERT_TRUE(run.Ran);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(batch.File("GRAPHIC", "SCOREDAT.TLV"), NewScoreFile("03/05/2026", "Graphic"));
  // Mode 3 clears the screen and puts the cursor home: the farewell is on row 2.
  EXPECT_EQ(run.Last().VideoMode, 3);
  EXPECT_TRUE(RowHolds(run.Last(), 1, "Thank you for using TOLVANE!", 0x07));
  EXPECT_EQ(run.Last().Row, 2);
}

// In 40 columns the run shows the left half of its screen and goes through as anywhere; the
// display is in its mode afterwards, with the farewell on row 2 (its 40 columns are the first
// 80 bytes of the text memory).
TEST(DosRun, ADisplayIn40ColumnsKeepsItsModeAndTheRunGoesThrough) {
  TOLV_BATCH();
  const RunResult run = batch.Result("NARROW", 1);
  ASSERT_TRUE(run.Ran);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(batch.File("NARROW", "SCOREDAT.TLV"), NewScoreFile("03/05/2026", "Narrow"));
  EXPECT_EQ(run.Last().VideoMode, 1);
  std::string farewell;
  for (int c = 0; c < 28; ++c) farewell += static_cast<char>(run.Last().Character(40 + c, 0));
  EXPECT_EQ(farewell, "Thank you for using TOLVANE!");
}

TEST(DosRun, CtrlCTypedDuringTheTitleEndsTheRunWith255BeforeTheFileIsTouched) {
  TOLV_BATCH();
  const RunResult run = batch.Result("BRKAHEA", 1);
  ASSERT_TRUE(run.Ran);
  EXPECT_EQ(run.ExitCode, 255);
  EXPECT_FALSE(run.ScriptRanOut);
  EXPECT_EQ(batch.File("BRKAHEA", "SCOREDAT.TLV"), OldScoreFile("BRKAHEA"));
}

// The alert after the abort message: the speaker sounds from one change of the second to the
// next, and is silent in the pause that follows and after the end.
TEST(DosRun, TheToneSoundsOnTheSpeakerAndStopsForThePause) {
  TOLV_BATCH();
  const RunResult tone = batch.Result("TONE", 1), quiet = batch.Result("QUIET", 1);
  ASSERT_TRUE(tone.Ran);
  ASSERT_TRUE(quiet.Ran);
  ASSERT_EQ(tone.Screens.size(), 2u);
  ASSERT_EQ(quiet.Screens.size(), 2u);
  EXPECT_EQ(tone.Screens[0].SpeakerPort & 0x03, 0x03)
      << "port 61h " << int{tone.Screens[0].SpeakerPort} << ", the screen:\n"
      << tone.Screens[0].Shown();
  EXPECT_EQ(quiet.Screens[0].SpeakerPort & 0x03, 0);
  EXPECT_EQ(tone.SpeakerPort & 0x03, 0);
  EXPECT_TRUE(RowHolds(tone.Screens[0], 1, "Operation aborted.", 0x07));
  EXPECT_EQ(tone.ExitCode, 0);
}

TEST(DosRun, TheFolderOperandWithOrWithoutADriveIsConvertedAndTheOperatorsFolderComesBack) {
  TOLV_BATCH();
  {
    // On another drive: the operator's drive is current again afterwards.
    const RunResult run = batch.Result("DRIVED", 1);
    ASSERT_TRUE(run.Ran);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(batch.File("DRIVED", "GAME\\SCOREDAT.TLV"), NewScoreFile("03/05/2026", "DriveD"));
    EXPECT_EQ(run.Folder, "C:\\DRIVED");
  }
  for (const char* folder : {"FOLDER", "DRIVE"}) {
    SCOPED_TRACE(folder);
    const RunResult run = batch.Result(folder, 1);
    ASSERT_TRUE(run.Ran);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(batch.File(folder, "GAME\\SCOREDAT.TLV"),
              NewScoreFile("03/05/2026", folder == std::string("FOLDER") ? "Folder" : "Drive"));
    EXPECT_EQ(run.Folder, std::string("C:\\") + folder);
  }
}

TEST(DosRun, AFolderThatCannotBeEnteredAndExtraOperandsAreUsageErrors) {
  TOLV_BATCH();
  for (const char* folder : {"NOPLACE", "USAGE"}) {
    SCOPED_TRACE(folder);
    const RunResult run = batch.Result(folder, 1);
    ASSERT_TRUE(run.Ran);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Folder, std::string("C:\\") + folder);
  }
  EXPECT_EQ(batch.File("NOPLACE", "SCOREDAT.TLV"), OldScoreFile());
  // DOS shows standard error on the screen.
  const ScreenDump& shown = batch.Result("NOPLACE", 1).Last();
  bool told = false;
  for (int r = 0; r < 25; ++r)
    told = told || shown.Text(r) == "tolv_up: cannot enter 'NOWHERE': Path not found";
  EXPECT_TRUE(told) << shown.Shown();
}

TEST(DosRun, SlashQuestionMarkShowsTheHelpInDosFormAndExitsWith0) {
  TOLV_BATCH();
  const RunResult run = batch.Result("HELP", 1);
  ASSERT_TRUE(run.Ran);
  EXPECT_EQ(run.ExitCode, 0);
  // DOS writes the text over the operator's screen, which it does not clear.
  constexpr std::string_view Synopsis = "TOLV_UP [[drive:]path]";
  bool shown = false;
  for (int r = 0; r < 25; ++r)
    shown = shown || run.Last().Text(r).substr(0, Synopsis.size()) == Synopsis;
  EXPECT_TRUE(shown) << run.Last().Shown();
  for (const int k : {2, 3}) EXPECT_EQ(batch.Result("HELP", k).ExitCode, 0) << k;
  // Into a file, as an operator keeps it: what the program does, its synopsis as DOS writes one,
  // the switch, the keys and every exit code, in CR LF lines within 79 columns (the 80th would
  // wrap the screen) and few enough to stay on one 25-row screen with the command above it.
  const std::string help = batch.File("HELP", "HELP.TXT");
  std::cout << help;
  EXPECT_EQ(batch.File("HELP", "HELP2.TXT"), help);
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = help.find("\r\n", from)) != std::string::npos; from = end + 2)
    lines.push_back(help.substr(from, end - from));
  EXPECT_EQ(from, help.size()) << "the help does not end in CR LF";
  EXPECT_FALSE(lines.empty());
  EXPECT_LE(lines.size(), 23u);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 79u) << line;
    for (const char c : line) EXPECT_TRUE(c >= ' ' && c <= '~') << line;  // no lone CR or LF
  }
  auto has = [&](std::string_view start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  };
  for (const char* start : {"TOLV_UP [[drive:]path]", "  [drive:]path ", "  /? ", "  0 ", "  1 ",
                            "  2 ", "  3 ", "  255 "})
    EXPECT_TRUE(has(start)) << start;
  for (const char* key : {"abort:", "Enter", "Backspace", "Esc", "Ctrl-C", "Ctrl-Break"})
    EXPECT_NE(help.find(key), std::string::npos) << key;
  EXPECT_EQ(help.find("Usage:"), std::string::npos);
}

// Help that cannot be written (standard output on a full disk) is no success: exit status 1, and
// the write error on standard error, the screen, as on every system.
TEST(DosRun, HelpToAFullDiskFailsWithTheWriteError) {
  TOLV_BATCH();
  const RunResult run = batch.Result("FULL", 1);
  ASSERT_TRUE(run.Ran);
  EXPECT_EQ(run.ExitCode, 1);
  bool told = false;
  for (int r = 0; r < 25; ++r) told = told || run.Last().Text(r) == "tolv_up: write error";
  EXPECT_TRUE(told) << run.Last().Shown();
}

// What a batch file's IF ERRORLEVEL sees after each run is the program's exit code, and every
// way out (Ctrl-Break among them) gives INT 1Bh back, which DOS itself does not.
TEST(DosRun, IfErrorlevelSeesEveryRunsExitCodeAndTheBreakVectorIsGivenBack) {
  TOLV_BATCH();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Folder);
    const RunResult run = batch.Result(c.Folder, 1);
    ASSERT_TRUE(run.Ran);
    EXPECT_EQ(run.ErrorLevel, run.ExitCode);
    EXPECT_TRUE(run.BreakVectorBack);
  }
}

}  // namespace
}  // namespace dostest

// Two DOSBoxes: one for the paths and the taller displays, and an older PC for the rest.
int main(int argc, char** argv) {
  dostest::Group paths{dostest::Cases()};
  // The taller displays last: the display keeps their rows for the runs after them.
  const std::vector<dostest::Case> displays = dostest::DisplayCases();
  paths.Cases.insert(paths.Cases.end(), displays.begin(), displays.end());
  dostest::Group older = dostest::OlderBiosCases();
  const std::vector<dostest::Case> replies = dostest::ReplyCases();
  older.Cases.insert(older.Cases.end(), replies.begin(), replies.end());
  return dostest::RunBatchedTests(argc, argv, {paths, older});
}
