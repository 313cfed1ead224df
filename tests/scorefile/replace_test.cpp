// Replacing the score file: failures of each file call leave the old file and no stray file behind,
// the new file is complete and on disk before it takes the old one's name, and it keeps the old
// one's permission bits and owner. Also a real full file system where the machine allows mounting.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "score_test_support.h"
#include "scorefile/scorefile.h"

namespace scorefile::testing {
namespace {

const std::string OldText = OldEntry("Ann", "10", "20") + OldEntry("Ben", "30", "40");
const std::string NewText = NewEntry("Ann", "10", "20") + NewEntry("Ben", "30", "40") + Blanks(8);

int FailCreate(char*) { errno = EACCES; return -1; }
ssize_t FailRead(int, void*, std::size_t, off_t) { errno = EIO; return -1; }
ssize_t FailWrite(int, const void*, std::size_t) { errno = ENOSPC; return -1; }
// Writes 10 bytes at a time and fails at the third call: a file cut off in the middle.
ssize_t WriteThenFail(int fd, const void* buffer, std::size_t size) {
  static int calls = 0;
  if (++calls % 3 == 0) {
    errno = ENOSPC;
    return -1;
  }
  return write(fd, buffer, std::min<std::size_t>(size, 10));
}
int FailFlush(int) { errno = EIO; return -1; }
int FailRename(const char*, const char*) { errno = EXDEV; return -1; }

struct FailureCase {
  const char* Name;
  void (*Inject)();
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

class WriteFailureTest : public ScoreFileTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriteFailureTest, KeepsTheOldFileAndLeavesNoStrayFile) {
  PutFile("scoredat.tlv", OldText);
  GetParam().Inject();
  UpgradeScoreFile();
  EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  ExpectCannotWrite();
}

TEST_P(WriteFailureTest, KeepsALinksTargetAndLeavesNoStrayFileBesideIt) {
  fs::create_directory("store");
  PutFile("store/real.tlv", OldText);
  fs::create_symlink("store/real.tlv", "scoredat.tlv");
  GetParam().Inject();
  UpgradeScoreFile();
  EXPECT_EQ(GetFile("store/real.tlv"), OldText);
  EXPECT_TRUE(fs::is_symlink("scoredat.tlv"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"scoredat.tlv", "store"}));
  EXPECT_EQ(Entries("store"), std::vector<std::string>{"real.tlv"});
  ExpectCannotWrite();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WriteFailureTest,
    ::testing::Values(FailureCase{"Create", [] { Files.CreateTemp = FailCreate; }},
                      FailureCase{"Write", [] { Files.Write = FailWrite; }},
                      FailureCase{"WriteAfterShortWrites", [] { Files.Write = WriteThenFail; }},
                      FailureCase{"Flush", [] { Files.Flush = FailFlush; }},
                      FailureCase{"Rename", [] { Files.Rename = FailRename; }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.Name); });

TEST_F(ScoreFileTest, AFailingReadIsToldAsAlreadyUpdatedAndKeepsTheFile) {
  PutFile("scoredat.tlv", OldText);
  Files.ReadAt = FailRead;
  UpgradeScoreFile();
  EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  ExpectAlreadyUpdated();
}

// What the file calls did, in order, and what the temporary file held when it was renamed.
std::vector<std::string> Calls;
std::string RenamedContent;
int TempFd = -1;

int RecordCreate(char* pathTemplate) {
  TempFd = PosixFileCalls.CreateTemp(pathTemplate);
  Calls.push_back("create");
  return TempFd;
}
ssize_t RecordWrite(int fd, const void* buffer, std::size_t size) {
  Calls.push_back(fd == TempFd ? "write temp" : "write other");
  return write(fd, buffer, std::min<std::size_t>(size, 64));  // short writes must be carried on
}
int RecordFlush(int fd) {
  struct stat s;
  fstat(fd, &s);
  // The directory may get the number the closed temporary file had.
  Calls.push_back(S_ISDIR(s.st_mode) ? "flush directory" : fd == TempFd ? "flush temp" : "flush other");
  return fsync(fd);
}
int RecordRename(const char* from, const char* to) {
  RenamedContent = GetFile(from);
  Calls.push_back(std::string("rename to ") + to);
  return rename(from, to);
}

TEST_F(ScoreFileTest, TheNewFileIsCompleteAndFlushedBeforeItTakesTheName) {
  PutFile("scoredat.tlv", OldText);
  Calls.clear();
  Files = FileCalls{RecordCreate, pread, RecordWrite, RecordFlush, RecordRename};
  UpgradeScoreFile();
  ExpectSilence();
  EXPECT_EQ(RenamedContent, NewText);
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
  ASSERT_GE(Calls.size(), 4u);
  EXPECT_EQ(Calls.front(), "create");
  const std::size_t writes = NewText.size() / 64 + 1;
  ASSERT_EQ(Calls.size(), 1 + writes + 3);
  for (std::size_t i = 1; i <= writes; ++i) EXPECT_EQ(Calls[i], "write temp");
  EXPECT_EQ(Calls[writes + 1], "flush temp");
  EXPECT_EQ(Calls[writes + 2], "rename to scoredat.tlv");
  EXPECT_EQ(Calls[writes + 3], "flush directory");
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
}

TEST_F(ScoreFileTest, PermissionBitsAreKept) {
  for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0666}, mode_t{0600}}) {
    SCOPED_TRACE(mode);
    PutFile("scoredat.tlv", OldText);
    ASSERT_EQ(chmod("scoredat.tlv", mode), 0);
    RestartConsole();
    UpgradeScoreFile();
    ExpectSilence();
    EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
    struct stat after;
    ASSERT_EQ(stat("scoredat.tlv", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
  }
}

TEST_F(ScoreFileTest, OwnerAndGroupAreKeptWhenRunAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the new file another owner";
  PutFile("scoredat.tlv", OldText);
  ASSERT_EQ(chown("scoredat.tlv", 4321, 8765), 0);
  ASSERT_EQ(chmod("scoredat.tlv", 02750), 0);
  UpgradeScoreFile();
  ExpectSilence();
  struct stat after;
  ASSERT_EQ(stat("scoredat.tlv", &after), 0);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 8765u);
  EXPECT_EQ(after.st_mode & 07777, 02750u) << "the set-group-ID bit survives the change of owner";
}

// Runs `action` as an unprivileged user when the tests run as root, so that permissions count.
template <typename Action>
void AsUnprivileged(Action action) {
  if (geteuid() != 0) {
    action();
    return;
  }
  ASSERT_EQ(setegid(65534), 0);
  ASSERT_EQ(seteuid(65534), 0);
  action();
  ASSERT_EQ(seteuid(0), 0);
  ASSERT_EQ(setegid(0), 0);
}

// A read-only file, or one in a directory where no file may be created, is not replaced.
TEST_F(ScoreFileTest, AFileThatMayNotBeReplacedIsKept) {
  struct PermissionCase {
    const char* Name;
    mode_t File, Directory;
  };
  const PermissionCase cases[] = {
      {"read-only file", 0444, 0777},
      {"directory without write permission", 0666, 0555},
  };
  for (const PermissionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(chmod(".", 0777), 0);
    PutFile("scoredat.tlv", OldText);
    ASSERT_EQ(chmod("scoredat.tlv", c.File), 0);
    ASSERT_EQ(chmod(".", c.Directory), 0);
    RestartConsole();
    AsUnprivileged([] { UpgradeScoreFile(); });
    ASSERT_EQ(chmod(".", 0777), 0);
    EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
    ExpectCannotWrite();
  }
}

// A small tmpfs, filled up: the temporary file cannot be written and the old file stays.
TEST_F(ScoreFileTest, AFullFileSystemKeepsTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  fs::create_directory("full");
  if (mount("tmpfs", "full", "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Unmounted however the test ends, before the working directory is removed.
  struct Unmount {
    const fs::path& Dir;
    ~Unmount() {
      fs::current_path(Dir);
      if (umount("full") != 0) umount2("full", MNT_DETACH);
    }
  } unmount{Dir};
  fs::current_path("full");
  PutFile("scoredat.tlv", OldText);
  const int fd = open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
  UpgradeScoreFile();
  EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"filler", "scoredat.tlv"}));
  ExpectCannotWrite();
}

}  // namespace
}  // namespace scorefile::testing
