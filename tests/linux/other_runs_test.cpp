// Other runs, as the Linux file layer meets them: the files that a run of this program on any
// system (Linux, Windows, DOS) left beside the name, named whatever the system, while the
// operator's own backups are left alone; and the lock on the score file's folder that keeps one
// run at a time, held by a run of this process, by another process, by a killed one, or not to be
// had at all.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "scorefile/own_names.h"
#include "scorefile/scorefile.h"
#include "tests/linux/linux_layer_test.h"
#include "tests/support/left_overs.h"

namespace scorefile::testing {
namespace {

using testsupport::LeftOver;

// A file of ours that a run of any system left, beside the file or alone in the folder: named
// with what it holds, nothing converted, nothing removed (its text is no conversion of this file).
TEST_F(LinuxLayerTest, EverySystemsLeftOverIsNamedWithWhatItHolds) {
  for (const LeftOver& left : testsupport::LeftOvers) {
    for (const bool underName : {true, false}) {
      SCOPED_TRACE(std::string(left.Name) + " of " + left.System +
                   (underName ? ", beside the file" : ", alone"));
      for (const std::string& name : Entries()) fs::remove(name);
      if (underName) PutFile("scoredat.tlv", OldText);
      PutFile(left.Name, OldText + "x\r\n");
      RestartConsole();
      EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
      const std::string expected = testsupport::LeftOverWords(left, underName);
      EXPECT_EQ(ShownWords().rfind(expected, 0), 0u) << ShownWords();
      EXPECT_EQ(GetFile(left.Name), OldText + "x\r\n");
      EXPECT_EQ(Entries().size(), underName ? 2u : 1u);
      if (underName) {
        EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
      }
    }
  }
}

// A copy of the new text that a DOS run left, holding this very conversion: as for a copy of the
// Linux program's own, it is removed and the conversion goes on.
TEST_F(LinuxLayerTest, ADosRunsCopyOfThisConversionIsRemoved) {
  PutFile("scoredat.tlv", OldText);
  PutFile(std::string(DosNewTextName), NewText);
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  EXPECT_EQ(ShownWords(),
            "An earlier run was cut off after it had written this conversion to TOLV_UPN.TLV; "
            "that copy has been removed.");
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
}

// The operator's own backups and notes beside the file (and names that are almost ours) are no
// file of ours: the file is converted, theirs are byte for byte as they were, and a folder that
// holds only such a file has no score file.
TEST_F(LinuxLayerTest, TheOperatorsOwnFilesAreLeftAlone) {
  const std::vector<std::string> theirs(std::begin(testsupport::OperatorsFiles),
                                        std::end(testsupport::OperatorsFiles));
  for (const std::string& name : theirs) PutFile(name, "my notes\r\n");
  PutFile("scoredat.tlv", OldText);
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  ExpectSilence();
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
  for (const std::string& name : theirs) EXPECT_EQ(GetFile(name), "my notes\r\n") << name;
  EXPECT_EQ(Entries().size(), theirs.size() + 1);

  fs::remove("scoredat.tlv");
  RestartConsole();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Missing);
  ExpectCannotOpen();
  EXPECT_EQ(Entries().size(), theirs.size());
}

// A run whose record is still open holds the folder: another run in this folder waits for it on
// the console's clock (the test's, virtual), and once ten seconds have passed says so, having
// looked at nothing; once the first has let go, the next converts. The lock is on the folder
// itself: nothing is made beside the name.
TEST_F(LinuxLayerTest, ALiveRunsLockKeepsTheNextOneOut) {
  PutFile("scoredat.tlv", OldText);
  PutFile(std::string(DosNewTextName), NewText.substr(0, 50));  // the live run's, say
  {
    OpenFile first;
    ReadSource source;
    FailureReason reason;
    BesideFile beside;
    ASSERT_EQ(Layer.Open(Layer.Context, first, source, reason, beside), OpenStatus::Opened);
    EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
    EXPECT_EQ(ShownWords(),
              "Another run of TOLV_UP is converting SCOREDAT.TLV. This run has changed nothing.");
    EXPECT_GE(device.SleptNs, 10'000'000'000LL);
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"TOLV_UPN.TLV", "scoredat.tlv"}));
  fs::remove(std::string(DosNewTextName));
  RestartConsole();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
}

// Another process's run holds the folder of the file that the name links to: this run waits for
// it there too. A run killed while it held the lock keeps nobody out: the system let go of it.
TEST_F(LinuxLayerTest, AnotherProcessHoldsTheLinksFolderAndAKilledOneHoldsNothing) {
  fs::create_directory("game");
  PutFile("game/real.tlv", OldText);
  fs::create_symlink("game/real.tlv", "scoredat.tlv");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // A run in the game's folder (which has no score file of its own name), its record open
    // until the parent has tried.
    if (chdir("game") != 0) _exit(2);
    OpenFile file;
    ReadSource source;
    FailureReason reason;
    BesideFile beside;
    const OpenStatus opened = Layer.Open(Layer.Context, file, source, reason, beside);
    char byte = opened == OpenStatus::Missing ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1 || read(done[0], &byte, 1) != 1) _exit(3);
    kill(getpid(), SIGKILL);  // killed with the record open
    _exit(4);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
  EXPECT_EQ(ShownWords().rfind("Another run of TOLV_UP is converting SCOREDAT.TLV.", 0), 0u)
      << ShownWords();
  EXPECT_EQ(GetFile("game/real.tlv"), OldText);
  ASSERT_EQ(write(done[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (const int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  RestartConsole();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  EXPECT_EQ(GetFile("game/real.tlv"), NewText);
  EXPECT_EQ(testsupport::Entries("game"), std::vector<std::string>{"real.tlv"});
}

// A file system that takes no lock on a folder (NFS locks only files open for writing) leaves the
// run without one, converting as it would otherwise.
TEST_F(LinuxLayerTest, WhereNoLockCanBeTakenTheRunGoesOn) {
  Calls.Lock = [](int, int) {
    errno = EBADF;
    return -1;
  };
  PutFile("scoredat.tlv", OldText);
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  ExpectSilence();
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
  EXPECT_EQ(device.SleptNs, 0);
}

}  // namespace
}  // namespace scorefile::testing
