// The reply from standard input where that is not the console (TOLV_UP < ENTER.TXT): read by the
// stream's rules of every port, whatever keys wait in the BIOS's buffer, and nothing of the file
// past the reply's line taken from the next reader of the input (the launcher, which shares the
// handle).
#include <gtest/gtest.h>

#include "tests/dos/dos_test_support.h"
#include "tests/dos/path_cases.h"
#include "tests/support/reply_cases.h"
#include "tests/support/score_files.h"

namespace dostest {
namespace {

using testsupport::IsConverted;
using testsupport::OldScoreFile;

struct FileReply {
  std::string Folder;
  std::string Input;  // what the file holds
  bool Confirms;      // the first line is empty and ended
  std::string Rest;   // what the program leaves of it
};

// The stream's replies of one line, the files of a batch file's own (CR LF, or a text without a
// line end), and a first line longer than a block of the stream's reads, its CR the last byte of
// the block.
std::vector<FileReply> FileReplies() {
  std::vector<FileReply> replies = {
      {"ENTER", "\r\n", true, ""},
      {"XTEXT", "x", false, ""},
      {"LONG", std::string(511, 'x') + "\r\nrest", false, "rest"},
  };
  int n = 0;
  for (const testsupport::ReplyCase& c : testsupport::ReplyCases()) {
    ++n;
    if (c.Lines.size() != 1) continue;
    replies.push_back(FileReply{(n < 10 ? "RPL0" : "RPL") + std::to_string(n), c.Input,
                                c.Lines[0].empty() && !c.ClosedAtEnd, c.Rest});
  }
  return replies;
}

// The keys in the BIOS's buffer would say the other thing; an abort's message is kept at its
// alert.
std::string KeysAgainst(bool confirms) {
  return confirms ? "keys x\\r\r\n" : "keys \\r\r\nonclock 0 dump\r\n";
}

TEST(DosReply, AReplyFromAFileIsItsFirstLineWhateverKeysWaitAndTheRestIsLeft) {
  TOLV_BATCH();
  for (const FileReply& r : FileReplies()) {
    SCOPED_TRACE(r.Folder);
    const RunResult run = batch.Result(r.Folder, 1);
    ASSERT_TRUE(run.Ran);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_FALSE(run.ScriptRanOut);
    const std::string file = batch.File(r.Folder, "SCOREDAT.TLV");
    if (r.Confirms) {
      EXPECT_TRUE(IsConverted(file, r.Folder)) << file;
    } else {
      EXPECT_EQ(file, OldScoreFile(r.Folder));
      ASSERT_EQ(run.Screens.size(), 2u);
      EXPECT_TRUE(RowHolds(run.Screens[0], 1, "Operation aborted.", 0x07));
    }
    EXPECT_EQ(run.Rest, r.Rest);
  }
}

// A serial port with nothing on it (DOSBox's COM1) is a device, not the console: its input ends at
// once, which is no confirmation, whatever the keyboard says. (DOSBox's NUL is no such device: it
// reads as endless zero bytes, which a line input waits through as through any other input
// without a line end.)
TEST(DosReply, ADeviceOtherThanTheConsoleIsReadToo) {
  TOLV_BATCH();
  const RunResult run = batch.Result("SERIAL", 1);
  ASSERT_TRUE(run.Ran);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(batch.File("SERIAL", "SCOREDAT.TLV"), OldScoreFile("SERIAL"));
  ASSERT_EQ(run.Screens.size(), 2u);
  EXPECT_TRUE(RowHolds(run.Screens[0], 1, "Operation aborted.", 0x07));
}

}  // namespace

std::vector<Case> ReplyCases() {
  std::vector<Case> cases;
  for (const FileReply& r : FileReplies()) {
    cases.push_back(
        Case{r.Folder,
             {{"SCOREDAT.TLV", OldScoreFile(r.Folder)}, {"REPLY.TXT", r.Input}},
             {},
             {{"date 2026 3 5\r\n" + KeysAgainst(r.Confirms), "TOLV_UP.EXE", "", "REPLY.TXT"}}});
  }
  cases.push_back(Case{"SERIAL",
                       {{"SCOREDAT.TLV", OldScoreFile("SERIAL")}},
                       {},
                       {{KeysAgainst(false), "TOLV_UP.EXE", "", "COM1"}}});
  return cases;
}

}  // namespace dostest
