// The DOS program on displays other than the 80 x 25 of a VGA: 43 and 50 rows (an EGA's or VGA's
// 8 x 8 font), where the run uses the top 25 rows and the operator's screen comes back whole with
// the farewell below the operator's cursor wherever it stood; and the case of a PC whose BIOS has
// no write-string request (DOSBox's Tandy), where every cell goes through 09h, which the
// conversion's test of paths_test.cpp looks at.
#include <gtest/gtest.h>

#include "tests/dos/dos_test_support.h"
#include "tests/dos/path_cases.h"
#include "tests/support/score_files.h"

namespace dostest {
namespace {

using testsupport::NewScoreFile;
using testsupport::OldScoreFile;

struct TallCase {
  const char* Folder;
  const char* Font;  // the script's steps that set the display up
  int Rows;
  int CursorColumn, CursorRow;  // from 0
};

// 50 rows: the 8 x 8 font on the VGA's 400 lines; 43: the same font on 350 lines (12h BL=30h
// sets the lines for the next mode set: 1 350, 2 400).
constexpr const char* Rows50 = "video 1202 30\r\nmode 3\r\nvideo 1112\r\n";
constexpr const char* Rows43 = "video 1201 30\r\nmode 3\r\nvideo 1112\r\n";
const TallCase Tall[] = {
    {"TALL50", Rows50, 50, 0, 40},  {"TALLEND", Rows50, 50, 7, 49}, {"TALL25", Rows50, 50, 3, 24},
    {"TALLTOP", Rows50, 50, 0, 10}, {"TALL43", Rows43, 43, 12, 30},
};

TEST(DosDisplays, ATallerDisplayComesBackWholeWithTheFarewellBelowTheOperatorsCursor) {
  TOLV_BATCH();
  for (const TallCase& c : Tall) {
    SCOPED_TRACE(c.Folder);
    const RunResult run = batch.Result(c.Folder, 1);
    ASSERT_TRUE(run.Ran);
    ASSERT_EQ(run.Screens.size(), 3u);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(batch.File(c.Folder, "SCOREDAT.TLV"), NewScoreFile("03/05/2026", c.Folder));
    const ScreenDump& before = run.Screens[0];
    ASSERT_EQ(before.Rows, c.Rows);
    ASSERT_EQ(before.Row, c.CursorRow);
    // The run shows its screen on the top 25 rows and leaves the rows below as they were.
    const ScreenDump& prompt = run.Screens[1];
    EXPECT_TRUE(RowHolds(prompt, 0, " TOLV_UP Version 1.0", 0x4E));
    for (int r = 25; r < c.Rows; ++r) {
      for (int col = 0; col < 80; ++col) {
        ASSERT_EQ(prompt.Character(col, r), before.Character(col, r)) << col << "," << r;
        ASSERT_EQ(prompt.Attribute(col, r), before.Attribute(col, r)) << col << "," << r;
      }
    }
    EXPECT_TRUE(GivenBackWithFarewell(before, run.Last()));
  }
}

}  // namespace

std::vector<Case> DisplayCases() {
  std::vector<Case> cases;
  for (const TallCase& c : Tall) {
    cases.push_back(Case{
        c.Folder,
        {{"SCOREDAT.TLV", OldScoreFile(c.Folder)}},
        {},
        {{std::string("date 2026 3 5\r\n") + c.Font + "fill " + std::to_string(c.CursorColumn) +
          " " + std::to_string(c.CursorRow) + "\r\ndump\r\nwait\r\ndump\r\nkeys \\r\r\n"}}});
  }
  return cases;
}

Group OlderBiosCases() {
  return Group{{Case{"OLDBIOS",
                     {{"SCOREDAT.TLV", OldScoreFile("OldBios")}},
                     {},
                     {{"date 2026 3 5\r\nfill 10 12\r\ndump\r\nwait\r\ndump\r\nkeys \\r\r\n"}}}},
               "tandy"};
}

}  // namespace dostest
