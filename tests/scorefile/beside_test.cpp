// The conversion's decisions about files beside the score file, driven through the tests' own
// layer: a file that an earlier run left is named and nothing is converted or removed, unless it
// is certainly this very conversion; each answer of the replace, with or without a file of this
// run left beside the name, is told and ends in the outcome a script sees. Which calls the layer
// was asked for, and in which order, shows what was touched.
#include <algorithm>
#include <string>
#include <vector>

#include "scorefile/score_write.h"
#include "scorefile/scorefile.h"
#include "tests/scorefile/memory_layer.h"

namespace scorefile::testing {
namespace {

// The new text as a run on another day wrote it: the same but for its dates.
std::string OnAnotherDay(std::string text) {
  for (std::size_t at = 0; (at = text.find(TestDateText, at)) != std::string::npos;)
    text.replace(at, TestDateText.size(), "12/24/2025");
  return text;
}

// Where the replace failed part way in place: the first half of the new text over the old one,
// which is shorter.
const std::string Half = NewText.substr(0, NewText.size() / 2);

struct BesideCase {
  const char* Name;
  std::map<std::string, std::string> Before;  // the folder before the run
  void (*Fault)(MemoryFaults&);               // nullptr: none
  UpgradeOutcome Outcome;
  std::map<std::string, std::string> After;  // the folder after it
  std::vector<std::string> Calls;            // the layer's calls but the reading pass's reads
  std::string Told;  // the message, its spaces run together; empty: nothing shown
  bool Alert;        // the message is a failure's, in red with the alert (else in light grey)
};

void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.Name; }

constexpr std::string_view EarlierOld =
    "An earlier run was cut off and left the scores in scoredat.old, beside SCOREDAT.TLV. Keep "
    "the file that holds the scores as SCOREDAT.TLV and remove the other, then run again. Nothing "
    "has been converted.";
constexpr std::string_view EarlierNew =
    "An earlier run was cut off and left the new scores, perhaps unfinished, in scoredat.new, "
    "beside SCOREDAT.TLV. Keep the file that holds the scores as SCOREDAT.TLV and remove the "
    "other, then run again. Nothing has been converted.";
constexpr std::string_view NewLeft =
    "A copy of the new text is left in scoredat.new, which could not be removed.";
constexpr std::string_view OldLeft =
    "The old scores are also in scoredat.old, which could not be removed; remove it before this "
    "program runs again.";
constexpr std::string_view NotWritten =
    "Cannot write SCOREDAT.TLV. The old file has been kept unchanged.";
constexpr std::string_view ChangedMeanwhile =
    "SCOREDAT.TLV changed while it was being converted and has been left as it now is.";

const std::vector<std::string> Found = {"open", "close", "end"};
const std::vector<std::string> NotOpened = {"open", "end"};
const std::vector<std::string> CopyRead = {"open", "close", "read beside", "end"};
const std::vector<std::string> Replaced = {"open", "close", "replace", "end"};

std::string Text(std::string_view a, std::string_view b = {}) {
  return b.empty() ? std::string(a) : std::string(a) + " " + std::string(b);
}

const BesideCase BesideCases[] = {
    // --- What an earlier run left ---
    {"OldFileBesideTheFile",
     {{"scoredat.tlv", OldText}, {"scoredat.old", OldText}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.old", OldText}},
     Found,
     Text(EarlierOld),
     true},
    {"OldFileBesideNothing",
     {{"scoredat.old", OldText}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.old", OldText}},
     NotOpened,
     "Cannot open SCOREDAT.TLV. An earlier run left the scores in scoredat.old; rename it to "
     "SCOREDAT.TLV and run again.",
     true},
    {"OldFileBesideAFileThatCannotBeRead",
     {{"scoredat.tlv", OldText}, {"scoredat.old", OldText}},
     [](MemoryFaults& f) { f.Unreadable = "Permission denied"; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.old", OldText}},
     NotOpened,
     Text(EarlierOld),
     true},
    {"NewTextBesideNothing",
     {{"scoredat.new", NewText}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.new", NewText}},
     NotOpened,
     "Cannot open SCOREDAT.TLV. An earlier run left the new scores, perhaps unfinished, in "
     "scoredat.new; check it, rename it to SCOREDAT.TLV and run again.",
     true},
    {"NewTextBesideAFileThatCannotBeRead",
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText}},
     [](MemoryFaults& f) { f.Unreadable = "Permission denied"; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText}},
     NotOpened,
     Text(EarlierNew),
     true},
    {"ThisConversionOnAnotherDayIsRemovedAndTheFileConverted",
     {{"scoredat.tlv", OldText}, {"scoredat.new", OnAnotherDay(NewText)}},
     nullptr,
     UpgradeOutcome::Converted,
     {{"scoredat.tlv", NewText}},
     {"open", "close", "read beside", "remove beside", "replace", "end"},
     "An earlier run was cut off after it had written this conversion to scoredat.new; that copy "
     "has been removed.",
     false},
    {"ACopyCutShort",
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText.substr(0, 50)}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText.substr(0, 50)}},
     CopyRead,
     Text(EarlierNew),
     true},
    {"ACopyOfOtherScores",
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText + "x\r\n"}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText + "x\r\n"}},
     CopyRead,
     Text(EarlierNew),
     true},
    {"ACopyLongerThanAnyConversion",
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText + std::string(MaxNewLayoutLength, 'x')}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText + std::string(MaxNewLayoutLength, 'x')}},
     CopyRead,
     Text(EarlierNew),
     true},
    {"ACopyThatCannotBeRead",
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText}},
     [](MemoryFaults& f) { f.BesideUnreadable = true; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText}},
     CopyRead,
     Text(EarlierNew),
     true},
    {"ThisConversionThatCannotBeRemoved",
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText}},
     [](MemoryFaults& f) { f.BesideKept = true; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText}},
     {"open", "close", "read beside", "remove beside", "end"},
     Text(EarlierNew),
     true},
    {"NewTextBesideAFileWhoseReadFails",
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText}},
     [](MemoryFaults& f) { f.FailReadsFrom = 0; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText}},
     Found,
     Text(EarlierNew),
     true},
    {"NewTextBesideAFileAlreadyConverted",
     {{"scoredat.tlv", NewText}, {"scoredat.new", NewText}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", NewText}, {"scoredat.new", NewText}},
     Found,
     Text(EarlierNew),
     true},

    // --- The replace's answers, and the files of this run it leaves beside the name ---
    {"ReplacedWithTheCopyLeft",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) { f.Leaves = BesideHolds::NewText; },
     UpgradeOutcome::Converted,
     {{"scoredat.tlv", NewText}, {"scoredat.new", NewText}},
     Replaced,
     Text(NewLeft),
     true},
    {"ReplacedWithTheOldFileLeft",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) { f.Leaves = BesideHolds::OldText; },
     UpgradeOutcome::Converted,
     {{"scoredat.tlv", NewText}, {"scoredat.old", OldText}},
     Replaced,
     "SCOREDAT.TLV has been converted, but the old scores are still in scoredat.old, which could "
     "not be removed; remove it before this program runs again.",
     true},
    {"NotWritten",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) { f.Replace = ReplaceStatus::NotWritten; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}},
     Replaced,
     Text(NotWritten),
     true},
    {"NotWrittenWithTheCopyLeft",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) {
       f.Replace = ReplaceStatus::NotWritten;
       f.Leaves = BesideHolds::NewText;
     },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText}},
     Replaced,
     Text(NotWritten, NewLeft),
     true},
    {"Changed",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) { f.Replace = ReplaceStatus::Changed; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}},
     Replaced,
     Text(ChangedMeanwhile),
     true},
    {"ChangedWithTheOldFileLeft",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) {
       f.Replace = ReplaceStatus::Changed;
       f.Leaves = BesideHolds::OldText;
     },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"scoredat.old", OldText}},
     Replaced,
     Text(ChangedMeanwhile, OldLeft),
     true},
    {"IncompleteInPlace",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) { f.Replace = ReplaceStatus::Incomplete; },
     UpgradeOutcome::Incomplete,
     {{"scoredat.tlv", Half}},
     Replaced,
     "Writing SCOREDAT.TLV failed part way. Check the file before the game uses it.",
     true},
    {"IncompleteWithTheScoresBeside",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) {
       f.Replace = ReplaceStatus::Incomplete;
       f.Leaves = BesideHolds::OldText;
     },
     UpgradeOutcome::Incomplete,
     {{"scoredat.old", OldText}},
     Replaced,
     "Writing SCOREDAT.TLV failed part way. The scores are now in scoredat.old; rename it to "
     "SCOREDAT.TLV before the game starts.",
     true},
    {"IncompleteWithTheNewScoresBesideAndTheNameTaken",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) {
       f.Replace = ReplaceStatus::Incomplete;
       f.Leaves = BesideHolds::NewText;
       f.NameTaken = true;
     },
     UpgradeOutcome::Incomplete,
     {{"scoredat.tlv", "another program's file"}, {"scoredat.new", NewText}},
     Replaced,
     "Writing SCOREDAT.TLV failed part way, and another program has put a file under its name. "
     "The new scores are now in scoredat.new. Keep the file that holds the scores as SCOREDAT.TLV "
     "and remove the other before the game starts.",
     true},
    {"Stopped",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) { f.Replace = ReplaceStatus::Stopped; },
     UpgradeOutcome::Interrupted,
     {{"scoredat.tlv", OldText}},
     Replaced,
     "",
     false},
    {"StoppedWithTheCopyLeft",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) {
       f.Replace = ReplaceStatus::Stopped;
       f.Leaves = BesideHolds::NewText;
     },
     UpgradeOutcome::Interrupted,
     {{"scoredat.tlv", OldText}, {"scoredat.new", NewText}},
     Replaced,
     Text(NewLeft),
     true},
};

// The polls of the console for a Ctrl-Break so far, and the one at which it comes (0: none).
long Polls = 0, BreakAt = 0;
bool BreakAtPoll(void*) { return ++Polls == BreakAt; }

class BesideTest : public ScoreFileTest, public ::testing::WithParamInterface<BesideCase> {
 protected:
  // The calls the layer was asked for, but the reads of the reading pass.
  std::vector<std::string> CallsButReads() const {
    std::vector<std::string> calls;
    for (const std::string& call : Folder.Calls)
      if (call.rfind("read ", 0) != 0 || call == "read beside") calls.push_back(call);
    return calls;
  }
  // What rows 1 to 8 show, each row's trailing blanks dropped and every run of spaces made one.
  static std::string Shown() {
    std::string text;
    for (int row = 1; row <= 8; ++row) {
      for (const char c : console::RowText(console::View(), row)) {
        if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
      }
      if (!text.empty() && text.back() != ' ') text += ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};

TEST_P(BesideTest, TellsWhatItFoundAndTouchesOnlyWhatIsCertainlyOurs) {
  const BesideCase& c = GetParam();
  Folder.Files = c.Before;
  if (c.Fault != nullptr) c.Fault(Calls.Faults);
  EXPECT_EQ(UpgradeScoreFile(Layer), c.Outcome);
  EXPECT_EQ(Folder.Files, c.After);
  EXPECT_EQ(CallsButReads(), c.Calls);
  EXPECT_EQ(Shown(), c.Told);
  if (c.Told.empty()) {
    ExpectSilence();
    return;
  }
  EXPECT_EQ(console::View().Cells[0][0].Attribute, c.Alert ? RedOnBlue : LightGreyOnBlue);
  EXPECT_EQ(device.Tones.size(), c.Alert ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, BesideTest, ::testing::ValuesIn(BesideCases),
                         [](const ::testing::TestParamInfo<BesideCase>& test) {
                           return std::string(test.param.Name);
                         });

// Ctrl-Break once the copy of this conversion has gone and the operator has been told: the file
// under the name is not replaced and the run ends.
TEST_F(ScoreFileTest, ABreakAfterTheCopyIsRemovedKeepsTheOldFile) {
  PutFile("scoredat.tlv", OldText);
  PutFile("scoredat.new", NewText);
  device.Calls.TakeInterrupt = BreakAtPoll;
  // A run on a copy of the folder counts the console's polls: the last is the replace's, just
  // before the file changes, and the one before it comes after the removal has been told.
  MemoryFolder probe = Folder;
  const MemoryCalls probeCalls{&probe, {}};
  Polls = BreakAt = 0;
  console::Start(device);
  ASSERT_EQ(UpgradeScoreFile(MemoryLayer(probeCalls)), UpgradeOutcome::Converted);
  BreakAt = Polls - 1;
  Polls = 0;
  RestartConsole();
  device.Calls.TakeInterrupt = BreakAtPoll;
  console::Start(device);
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Interrupted);
  EXPECT_EQ(Polls, BreakAt) << "no poll after the break";
  EXPECT_EQ(Folder.Files, (std::map<std::string, std::string>{{"scoredat.tlv", OldText}}));
  EXPECT_EQ(std::count(Folder.Calls.begin(), Folder.Calls.end(), "replace"), 0);
  ExpectRow(1, "An earlier run was cut off after it had written this conversion to",
            LightGreyOnBlue);
}

}  // namespace
}  // namespace scorefile::testing
