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
    "An earlier run was cut off and left the scores in TOLV_UPO.TLV, beside SCOREDAT.TLV. Keep "
    "the file that holds the scores as SCOREDAT.TLV and remove the other, then run again. Nothing "
    "has been converted.";
constexpr std::string_view EarlierNew =
    "An earlier run was cut off and left the new scores, perhaps unfinished, in TOLV_UPN.TLV, "
    "beside SCOREDAT.TLV. Keep the file that holds the scores as SCOREDAT.TLV and remove the "
    "other, then run again. Nothing has been converted.";
constexpr std::string_view NewLeft =
    "A copy of the new text is left in TOLV_UPN.TLV, which could not be removed.";
constexpr std::string_view OldLeft =
    "The old scores are also in TOLV_UPO.TLV, which could not be removed; remove it before this "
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
     {{"scoredat.tlv", OldText}, {"TOLV_UPO.TLV", OldText}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"TOLV_UPO.TLV", OldText}},
     Found,
     Text(EarlierOld),
     true},
    {"OldFileBesideNothing",
     {{"TOLV_UPO.TLV", OldText}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"TOLV_UPO.TLV", OldText}},
     NotOpened,
     "Cannot open SCOREDAT.TLV. An earlier run left the scores in TOLV_UPO.TLV; rename it to "
     "SCOREDAT.TLV and run again.",
     true},
    {"OldFileBesideAFileThatCannotBeRead",
     {{"scoredat.tlv", OldText}, {"TOLV_UPO.TLV", OldText}},
     [](MemoryFaults& f) { f.Unreadable = "Permission denied"; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"TOLV_UPO.TLV", OldText}},
     NotOpened,
     Text(EarlierOld),
     true},
    {"NewTextBesideNothing",
     {{"TOLV_UPN.TLV", NewText}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"TOLV_UPN.TLV", NewText}},
     NotOpened,
     "Cannot open SCOREDAT.TLV. An earlier run left the new scores, perhaps unfinished, in "
     "TOLV_UPN.TLV; check it, rename it to SCOREDAT.TLV and run again.",
     true},
    {"NewTextBesideAFileThatCannotBeRead",
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText}},
     [](MemoryFaults& f) { f.Unreadable = "Permission denied"; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText}},
     NotOpened,
     Text(EarlierNew),
     true},
    {"ThisConversionOnAnotherDayIsRemovedAndTheFileConverted",
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", OnAnotherDay(NewText)}},
     nullptr,
     UpgradeOutcome::Converted,
     {{"scoredat.tlv", NewText}},
     {"open", "close", "read beside", "remove beside", "replace", "end"},
     "An earlier run was cut off after it had written this conversion to TOLV_UPN.TLV; that copy "
     "has been removed.",
     false},
    {"ACopyCutShort",
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText.substr(0, 50)}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText.substr(0, 50)}},
     CopyRead,
     Text(EarlierNew),
     true},
    {"ACopyOfOtherScores",
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText + "x\r\n"}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText + "x\r\n"}},
     CopyRead,
     Text(EarlierNew),
     true},
    {"ACopyLongerThanAnyConversion",
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText + std::string(MaxNewLayoutLength, 'x')}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText + std::string(MaxNewLayoutLength, 'x')}},
     CopyRead,
     Text(EarlierNew),
     true},
    {"ACopyThatCannotBeRead",
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText}},
     [](MemoryFaults& f) { f.BesideUnreadable = true; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText}},
     CopyRead,
     Text(EarlierNew),
     true},
    {"ThisConversionThatCannotBeRemoved",
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText}},
     [](MemoryFaults& f) { f.BesideKept = true; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText}},
     {"open", "close", "read beside", "remove beside", "end"},
     Text(EarlierNew),
     true},
    {"NewTextBesideAFileWhoseReadFails",
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText}},
     [](MemoryFaults& f) { f.FailReadsFrom = 0; },
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText}},
     Found,
     Text(EarlierNew),
     true},
    {"NewTextBesideAFileAlreadyConverted",
     {{"scoredat.tlv", NewText}, {"TOLV_UPN.TLV", NewText}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", NewText}, {"TOLV_UPN.TLV", NewText}},
     Found,
     Text(EarlierNew),
     true},

    // --- Every system's names of ours, and the operator's own files ---
    {"WindowsBackupBesideNothing",
     {{".scoredat.tlv.old-ab12cd", OldText}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{".scoredat.tlv.old-ab12cd", OldText}},
     NotOpened,
     "Cannot open SCOREDAT.TLV. An earlier run left the scores in .scoredat.tlv.old-ab12cd; "
     "rename it to SCOREDAT.TLV and run again.",
     true},
    // DOS's names whatever their case, as a FAT file system or an emulator shows them; the old
    // file outweighs a new text of any system.
    {"DosBackupInSmallLettersBesideTheFile",
     {{"scoredat.tlv", OldText}, {"tolv_upo.tlv", OldText}, {".scoredat.tlv.Ab3dE9", NewText}},
     nullptr,
     UpgradeOutcome::NotConverted,
     {{"scoredat.tlv", OldText}, {"tolv_upo.tlv", OldText}, {".scoredat.tlv.Ab3dE9", NewText}},
     Found,
     "An earlier run was cut off and left the scores in tolv_upo.tlv, beside SCOREDAT.TLV. Keep "
     "the file that holds the scores as SCOREDAT.TLV and remove the other, then run again. "
     "Nothing has been converted.",
     true},
    {"ThisConversionInALinuxCopyIsRemoved",
     {{"scoredat.tlv", OldText}, {".scoredat.tlv.Ab3dE9", NewText}},
     nullptr,
     UpgradeOutcome::Converted,
     {{"scoredat.tlv", NewText}},
     {"open", "close", "read beside", "remove beside", "replace", "end"},
     "An earlier run was cut off after it had written this conversion to .scoredat.tlv.Ab3dE9; "
     "that copy has been removed.",
     false},
    // The operator's backups and notes, and names that are almost ours, are nobody's copy: they
    // are neither named, read, written nor removed.
    {"TheOperatorsFilesBesideTheFile",
     {{"scoredat.tlv", OldText},
      {"SCOREDAT.OLD", "my notes\r\n"},
      {"SCOREDAT.NEW", OldText},
      {"SCOREDAT.BAK", OldText},
      {"TOLV_UPX.TLV", OldText},
      {"TOLV_UPO.TL", OldText},
      {".scoredat.tlv.old-ab12c", OldText},
      {".scoredat.tlv.Ab3d-9", NewText},
      {".scoredat.tlv.notes", NewText}},
     nullptr,
     UpgradeOutcome::Converted,
     {{"scoredat.tlv", NewText},
      {"SCOREDAT.OLD", "my notes\r\n"},
      {"SCOREDAT.NEW", OldText},
      {"SCOREDAT.BAK", OldText},
      {"TOLV_UPX.TLV", OldText},
      {"TOLV_UPO.TL", OldText},
      {".scoredat.tlv.old-ab12c", OldText},
      {".scoredat.tlv.Ab3d-9", NewText},
      {".scoredat.tlv.notes", NewText}},
     Replaced,
     "",
     false},
    {"TheOperatorsBackupBesideNothingIsNoScoreFile",
     {{"SCOREDAT.OLD", OldText}, {"scoredat.new", OldText}},
     nullptr,
     UpgradeOutcome::Missing,
     {{"SCOREDAT.OLD", OldText}, {"scoredat.new", OldText}},
     NotOpened,
     "Cannot open SCOREDAT.TLV. I am assuming there is none present and will let the main "
     "program create it.",
     true},

    // --- The replace's answers, and the files of this run it leaves beside the name ---
    {"ReplacedWithTheCopyLeft",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) { f.Leaves = BesideHolds::NewText; },
     UpgradeOutcome::Converted,
     {{"scoredat.tlv", NewText}, {"TOLV_UPN.TLV", NewText}},
     Replaced,
     Text(NewLeft),
     true},
    {"ReplacedWithTheOldFileLeft",
     {{"scoredat.tlv", OldText}},
     [](MemoryFaults& f) { f.Leaves = BesideHolds::OldText; },
     UpgradeOutcome::Converted,
     {{"scoredat.tlv", NewText}, {"TOLV_UPO.TLV", OldText}},
     Replaced,
     "SCOREDAT.TLV has been converted, but the old scores are still in TOLV_UPO.TLV, which could "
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
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText}},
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
     {{"scoredat.tlv", OldText}, {"TOLV_UPO.TLV", OldText}},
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
     {{"TOLV_UPO.TLV", OldText}},
     Replaced,
     "Writing SCOREDAT.TLV failed part way. The scores are now in TOLV_UPO.TLV; rename it to "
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
     {{"scoredat.tlv", "another program's file"}, {"TOLV_UPN.TLV", NewText}},
     Replaced,
     "Writing SCOREDAT.TLV failed part way, and another program has put a file under its name. "
     "The new scores are now in TOLV_UPN.TLV. Keep the file that holds the scores as SCOREDAT.TLV "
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
     {{"scoredat.tlv", OldText}, {"TOLV_UPN.TLV", NewText}},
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
};

TEST_P(BesideTest, TellsWhatItFoundAndTouchesOnlyWhatIsCertainlyOurs) {
  const BesideCase& c = GetParam();
  Folder.Files = c.Before;
  if (c.Fault != nullptr) c.Fault(Calls.Faults);
  EXPECT_EQ(UpgradeScoreFile(Layer), c.Outcome);
  EXPECT_EQ(Folder.Files, c.After);
  EXPECT_EQ(CallsButReads(), c.Calls);
  EXPECT_EQ(ShownWords(), c.Told);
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
  PutFile("TOLV_UPN.TLV", NewText);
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

// Another run holds the folder's lock while it replaces the file, its copy of the new text beside
// the name: this run waits on the console's clock until it lets go, then finds the file as that
// run left it, converted, and says nothing of the other run's copy.
TEST_F(ScoreFileTest, AnotherRunsLockIsWaitedForAndWhatItLeftIsFound) {
  PutFile("scoredat.tlv", OldText);
  PutFile(std::string(MemoryNewName), NewText);
  Folder.HeldFor = 3;
  Folder.OtherRunLeaves = std::map<std::string, std::string>{{"scoredat.tlv", NewText}};
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::AlreadyUpdated);
  EXPECT_EQ(Folder.Files, (std::map<std::string, std::string>{{"scoredat.tlv", NewText}}));
  EXPECT_EQ(Folder.Calls,
            (std::vector<std::string>{"open busy", "end", "open busy", "end", "open busy", "end",
                                      "open", "read 0", "close", "end"}));
  ExpectAlreadyUpdated();
  EXPECT_EQ(device.SleptNs, 3 * 10'000'000LL) << "a look every 10 ms";
}

// A run that keeps the lock for longer than ten seconds: this one says so and ends, having looked
// at nothing; a Ctrl-Break while it waits ends the run with nothing told.
TEST_F(ScoreFileTest, ALockHeldPastTheWaitIsToldAndABreakEndsTheWait) {
  PutFile("scoredat.tlv", OldText);
  PutFile(std::string(MemoryNewName), NewText);
  const std::map<std::string, std::string> before = Folder.Files;
  Folder.HeldFor = 1'000'000;
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
  EXPECT_EQ(Folder.Files, before);
  EXPECT_EQ(std::count(Folder.Calls.begin(), Folder.Calls.end(), "open busy") * 2,
            static_cast<long>(Folder.Calls.size()))
      << "nothing but the lock looked at";
  EXPECT_GE(device.SleptNs, 10'000'000'000LL);
  EXPECT_LT(device.SleptNs, 10'020'000'000LL);
  ExpectRedLines(
      {"Another run of TOLV_UP is converting SCOREDAT.TLV.  This run has changed", "nothing."});

  RestartConsole();
  Folder.Calls.clear();
  device.Calls.TakeInterrupt = BreakAtPoll;
  Polls = 0;
  BreakAt = 20;
  console::Start(device);
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Interrupted);
  EXPECT_EQ(Folder.Files, before);
  const long opens = std::count(Folder.Calls.begin(), Folder.Calls.end(), "open busy");
  EXPECT_LE(opens, BreakAt) << "no look after the break";
  EXPECT_GT(opens, 1);
  EXPECT_EQ(console::RowText(console::View(), 1).find("Another run"), std::string::npos);
  EXPECT_TRUE(device.Tones.empty());
}

}  // namespace
}  // namespace scorefile::testing
