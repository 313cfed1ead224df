// Replacing the score file: failures of each file call leave the old file and no stray file behind,
// the new file is complete and on disk before it takes the old one's name, and it keeps the old
// one's permission bits and owner; where it could not, the text goes in place, room first, and
// failures there keep the old file or say that it needs a look. Also a real full file system where
// the machine allows mounting.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "scorefile/scorefile.h"
#include "tests/scorefile/score_test_support.h"

namespace scorefile::testing {
namespace {

// Creating a file fails for want of room (an open that creates), or the folder refuses new names.
int FailCreate(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_CREAT) == 0) return LinuxFileCalls.OpenAt(folder, name, flags, mode);
  errno = ENOSPC;
  return -1;
}
// The old file cannot be opened for writing: a file system mounted read-only.
int FailOpenForWriting(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) == O_RDONLY) return LinuxFileCalls.OpenAt(folder, name, flags, mode);
  errno = EROFS;
  return -1;
}
ssize_t FailRead(int, void*, std::size_t, off_t) {
  errno = EIO;
  return -1;
}
ssize_t FailWrite(int, const void*, std::size_t, off_t) {
  errno = ENOSPC;
  return -1;
}
// Writes 10 bytes at a time and fails at the third call: a file cut off in the middle.
int WriteCalls = 0;
ssize_t WriteThenFail(int fd, const void* buffer, std::size_t size, off_t offset) {
  if (++WriteCalls % 3 == 0) {
    errno = ENOSPC;
    return -1;
  }
  return pwrite(fd, buffer, std::min<std::size_t>(size, 10), offset);
}
int FailFlush(int) {
  errno = EIO;
  return -1;
}
// Closes, as a close that fails still does, and reports the failure of a delayed write.
int FailClose(int fd) {
  close(fd);
  errno = EIO;
  return -1;
}
int FailRename(int, const char*, int, const char*) {
  errno = ENOSPC;
  return -1;
}

struct FailureCase {
  const char* Name;
  void (*Inject)();
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

class WriteFailureTest : public ScoreFileTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriteFailureTest, KeepsTheOldFileAndLeavesNoStrayFile) {
  PutFile("scoredat.tlv", OldText);
  GetParam().Inject();
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  ExpectCannotWrite();
}

TEST_P(WriteFailureTest, KeepsALinksTargetAndLeavesNoStrayFileBesideIt) {
  fs::create_directory("store");
  PutFile("store/real.tlv", OldText);
  fs::create_symlink("store/real.tlv", "scoredat.tlv");
  GetParam().Inject();
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("store/real.tlv"), OldText);
  EXPECT_TRUE(fs::is_symlink("scoredat.tlv"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"scoredat.tlv", "store"}));
  EXPECT_EQ(Entries("store"), std::vector<std::string>{"real.tlv"});
  ExpectCannotWrite();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WriteFailureTest,
    ::testing::Values(FailureCase{"OpenForWriting", [] { Files.OpenAt = FailOpenForWriting; }},
                      FailureCase{"Create", [] { Files.OpenAt = FailCreate; }},
                      FailureCase{"Write", [] { Files.WriteAt = FailWrite; }},
                      FailureCase{"WriteAfterShortWrites",
                                  [] {
                                    WriteCalls = 0;
                                    Files.WriteAt = WriteThenFail;
                                  }},
                      FailureCase{"Flush", [] { Files.Flush = FailFlush; }},
                      FailureCase{"Close", [] { Files.Close = FailClose; }},
                      FailureCase{"Rename", [] { Files.RenameAt = FailRename; }}),
    [](const ::testing::TestParamInfo<FailureCase>& test) { return std::string(test.param.Name); });

// A read that fails is no sign of a file already converted: the system's reason is told.
TEST_F(ScoreFileTest, AFailingReadIsToldWithItsReasonAndKeepsTheFile) {
  PutFile("scoredat.tlv", OldText);
  Files.ReadAt = FailRead;
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  ExpectCannotRead("Input/output error");
}

// What the file calls did, in order, and what the temporary file held when it was renamed.
std::vector<std::string> Calls;
std::string RenamedContent;
int TempFd = -1, OldFd = -1;

int RecordOpen(int folder, const char* name, int flags, mode_t mode) {
  const int fd = LinuxFileCalls.OpenAt(folder, name, flags, mode);
  if ((flags & O_CREAT) != 0) {
    TempFd = fd;
    Calls.push_back("create");
  } else if ((flags & O_ACCMODE) == O_WRONLY) {
    OldFd = fd;
    Calls.push_back("open old");
  }
  return fd;
}
// Opens the old file as RecordOpen does, but refuses new names: the way in place is taken.
int RecordOpenRefusingNewNames(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0) {
    errno = EACCES;
    return -1;
  }
  return RecordOpen(folder, name, flags, mode);
}
// What one write takes at most: short writes must be carried on.
std::size_t WriteLimit = 64;
std::string Which(int fd) { return fd == TempFd ? "temp" : fd == OldFd ? "old" : "other"; }
ssize_t RecordWrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  Calls.push_back("write " + Which(fd) + " " + std::to_string(size) + " at " +
                  std::to_string(offset));
  return pwrite(fd, buffer, std::min(size, WriteLimit), offset);
}
int RecordOwner(int fd, uid_t owner, gid_t group) {
  Calls.push_back("owner " + Which(fd));
  return fchown(fd, owner, group);
}
int RecordMode(int fd, mode_t mode) {
  Calls.push_back("mode " + Which(fd));
  return fchmod(fd, mode);
}
int RecordReserve(int fd, int mode, off_t offset, off_t length) {
  Calls.push_back("reserve " + Which(fd) + " " + std::to_string(offset) + "+" +
                  std::to_string(length) +
                  (mode == FALLOC_FL_KEEP_SIZE ? " keeping the size" : ""));
  return fallocate(fd, mode, offset, length);
}
int RecordLength(int fd, off_t length) {
  Calls.push_back("length " + Which(fd) + " " + std::to_string(length));
  return ftruncate(fd, length);
}
int RecordFlush(int fd) {
  struct stat s;
  fstat(fd, &s);
  // The folder may get the number the closed temporary file had.
  Calls.push_back(S_ISDIR(s.st_mode) ? "flush folder" : "flush " + Which(fd));
  return fsync(fd);
}
int RecordRename(int fromFolder, const char* from, int toFolder, const char* to) {
  const int fd = openat(fromFolder, from, O_RDONLY | O_CLOEXEC);
  std::string content(4096, '\0');
  content.resize(
      static_cast<std::size_t>(std::max<ssize_t>(0, read(fd, content.data(), content.size()))));
  close(fd);
  RenamedContent = content;
  Calls.push_back(std::string("rename to ") + to);
  return renameat(fromFolder, from, toFolder, to);
}

FileCalls RecordingCalls() {
  Calls.clear();
  TempFd = OldFd = -1;
  WriteLimit = 64;
  FileCalls calls = LinuxFileCalls;
  calls.OpenAt = RecordOpen;
  calls.WriteAt = RecordWrite;
  calls.ChangeOwner = RecordOwner;
  calls.ChangeMode = RecordMode;
  calls.Reserve = RecordReserve;
  calls.SetLength = RecordLength;
  calls.Flush = RecordFlush;
  calls.RenameAt = RecordRename;
  return calls;
}

TEST_F(ScoreFileTest, TheNewFileIsCompleteAndFlushedBeforeItTakesTheName) {
  PutFile("scoredat.tlv", OldText);
  Files = RecordingCalls();
  UpgradeScoreFile(Layer);
  ExpectSilence();
  EXPECT_EQ(RenamedContent, NewText);
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
  std::vector<std::string> expected = {"open old", "create"};
  for (std::size_t at = 0; at < NewText.size(); at += 64) {
    expected.push_back("write temp " + std::to_string(NewText.size() - at) + " at " +
                       std::to_string(at));
  }
  for (const char* call :
       {"owner temp", "mode temp", "flush temp", "rename to scoredat.tlv", "flush folder"}) {
    expected.push_back(call);
  }
  EXPECT_EQ(Calls, expected);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
}

// In place: the room first, then the whole text in one write, the length, the flush. A file
// longer than the new text gets a Ctrl-Z after it in that write, so that until the length is
// set its text is already the new one.
TEST_F(ScoreFileTest, InPlaceTheRoomComesFirstAndTheTextInOneWrite) {
  const std::string longOld = LongOldText();
  for (const std::string& old : {OldText, longOld}) {
    SCOPED_TRACE(old.size());
    PutFile("scoredat.tlv", old);
    RestartConsole();
    Files = RecordingCalls();
    Files.OpenAt = RecordOpenRefusingNewNames;
    WriteLimit = SIZE_MAX;
    UpgradeScoreFile(Layer);
    ExpectSilence();
    EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
    const std::string size = std::to_string(NewText.size());
    const std::string written =
        std::to_string(NewText.size() + (old.size() > NewText.size() ? 1 : 0));
    EXPECT_EQ(Calls, (std::vector<std::string>{
                         "open old", "reserve old 0+" + size + " keeping the size",
                         "write old " + written + " at 0", "length old " + size, "flush old"}));
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  }
}

int RecordCannotReserve(int fd, int mode, off_t offset, off_t length) {
  RecordReserve(fd, mode, offset, length);
  errno = EOPNOTSUPP;
  return -1;
}
// What the file held when it was first flushed.
std::string AtFirstFlush;
int RecordFlushWithContent(int fd) {
  if (AtFirstFlush.empty()) AtFirstFlush = GetFile("scoredat.tlv");
  return RecordFlush(fd);
}

// Where the file system reserves no room, the part of the new text beyond the old end goes there
// first, behind a Ctrl-Z that keeps the old text reading as before, and is flushed before the
// front changes.
TEST_F(ScoreFileTest, InPlaceWithoutReservingThePartPastTheOldEndComesFirst) {
  PutFile("scoredat.tlv", OldText);
  Files = RecordingCalls();
  Files.OpenAt = RecordOpenRefusingNewNames;
  Files.Reserve = RecordCannotReserve;
  Files.Flush = RecordFlushWithContent;
  AtFirstFlush.clear();
  WriteLimit = SIZE_MAX;
  UpgradeScoreFile(Layer);
  ExpectSilence();
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
  const std::string size = std::to_string(NewText.size()), old = std::to_string(OldText.size());
  EXPECT_EQ(Calls,
            (std::vector<std::string>{
                "open old", "reserve old 0+" + size + " keeping the size",
                "write old " + std::to_string(NewText.size() - OldText.size()) + " at " + old,
                "flush old", "write old " + size + " at 0", "length old " + size, "flush old"}));
  EXPECT_EQ(AtFirstFlush, OldText + "\x1A" + NewText.substr(OldText.size() + 1));
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
}

// A rename that the file system refuses for where the file is, not for what it holds, sends the
// text in place: the same file holds the new text and nothing is left beside it.
int RenameErrno = 0;
int RefuseRename(int, const char*, int, const char*) {
  errno = RenameErrno;
  return -1;
}
TEST_F(ScoreFileTest, ARefusedRenameSendsTheTextInPlace) {
  for (const int error : {EBUSY, EPERM, EXDEV}) {
    SCOPED_TRACE(std::strerror(error));
    PutFile("scoredat.tlv", OldText);
    struct stat before;
    ASSERT_EQ(stat("scoredat.tlv", &before), 0);
    RestartConsole();
    Files = LinuxFileCalls;
    RenameErrno = error;
    Files.RenameAt = RefuseRename;
    UpgradeScoreFile(Layer);
    ExpectSilence();
    EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
    struct stat after;
    ASSERT_EQ(stat("scoredat.tlv", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  }
}

// A temporary file that the folder does not let us remove is named on the screen, after the
// text went in place.
int RefuseUnlink(int, const char*, int) {
  errno = EPERM;
  return -1;
}
TEST_F(ScoreFileTest, ATemporaryFileThatCannotBeRemovedIsNamed) {
  PutFile("scoredat.tlv", OldText);
  RenameErrno = EPERM;
  Files.RenameAt = RefuseRename;
  Files.UnlinkAt = RefuseUnlink;
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
  const std::vector<std::string> names = Entries();
  ASSERT_EQ(names.size(), 2u);
  const std::string& temp = names[0];
  EXPECT_EQ(temp.rfind(".scoredat.tlv.", 0), 0u) << temp;
  EXPECT_EQ(GetFile(temp), NewText) << "it holds the whole new text";
  ExpectRedLines(
      {"A copy of the new text is left in " + temp + ", which could not be", "removed."});
}

// What another process (the game saving a score) does to the file at the moment just before it
// is replaced, with the new text ready.
enum class OtherWrite { Replaces, RewritesAtTheSameSize, Appends, Removes };
OtherWrite Meanwhile = OtherWrite::Replaces;
const std::string TheirText = OldEntry("Zed", "99", "98") + OldEntry("Ben", "30", "40");

void OtherProcessWrites() {
  switch (Meanwhile) {
    case OtherWrite::Replaces:
      PutFile("theirs.tmp", TheirText);
      rename("theirs.tmp", "scoredat.tlv");
      break;
    case OtherWrite::RewritesAtTheSameSize: {
      const int fd = open("scoredat.tlv", O_WRONLY | O_CLOEXEC);
      EXPECT_EQ(pwrite(fd, TheirText.data(), TheirText.size(), 0),
                static_cast<ssize_t>(TheirText.size()));
      close(fd);
      break;
    }
    case OtherWrite::Appends: {
      std::ofstream out("scoredat.tlv", std::ios::binary | std::ios::app);
      out << OldEntry("Cat", "1", "2");
      break;
    }
    case OtherWrite::Removes:
      unlink("scoredat.tlv");
      break;
  }
}

// A file written, replaced or removed by someone else while the conversion runs is not
// overwritten, on either way of writing: it is left as they left it, with nothing beside it,
// and the operator is told.
TEST_F(ScoreFileTest, AFileChangedDuringTheRunIsLeftAsItNowIs) {
  ASSERT_EQ(TheirText.size(), OldText.size());
  struct ChangeCase {
    const char* Name;
    OtherWrite Write;
    const char* After;  // what the name then holds; nullptr when it is gone
  };
  const std::string appended = OldText + OldEntry("Cat", "1", "2");
  const ChangeCase changes[] = {
      {"replaced by a rename", OtherWrite::Replaces, TheirText.c_str()},
      {"rewritten at the same size", OtherWrite::RewritesAtTheSameSize, TheirText.c_str()},
      {"appended to", OtherWrite::Appends, appended.c_str()},
      {"removed", OtherWrite::Removes, nullptr},
  };
  for (const bool inPlace : {false, true}) {
    for (const ChangeCase& c : changes) {
      SCOPED_TRACE(std::string(c.Name) +
                   (inPlace ? ", on the way in place" : ", on the way through a rename"));
      for (const std::string& name : Entries()) fs::remove(name);
      PutFile("scoredat.tlv", OldText);
      // An hour ago, so that a write now shows in the modification time at any clock resolution.
      const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, "scoredat.tlv", anHourAgo, 0), 0);
      // A second name in the file owner's own folder sends the text in place.
      if (inPlace) {
        ASSERT_EQ(link("scoredat.tlv", "second.tlv"), 0);
      }
      RestartConsole();
      Files = LinuxFileCalls;
      Meanwhile = c.Write;
      Files.BeforeLastCheck = OtherProcessWrites;
      UpgradeScoreFile(Layer);
      ExpectChanged();
      std::vector<std::string> left;
      if (c.After != nullptr) {
        EXPECT_EQ(GetFile("scoredat.tlv"), c.After);
        left.push_back("scoredat.tlv");
      }
      if (inPlace) left.push_back("second.tlv");
      EXPECT_EQ(Entries(), left) << "no temporary file is left";
    }
  }
}

TEST_F(ScoreFileTest, PermissionBitsAreKept) {
  for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0666}, mode_t{0600}}) {
    SCOPED_TRACE(mode);
    PutFile("scoredat.tlv", OldText);
    ASSERT_EQ(chmod("scoredat.tlv", mode), 0);
    RestartConsole();
    UpgradeScoreFile(Layer);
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
  UpgradeScoreFile(Layer);
  ExpectSilence();
  struct stat after;
  ASSERT_EQ(stat("scoredat.tlv", &after), 0);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 8765u);
  EXPECT_EQ(after.st_mode & 07777, 02750u) << "the set-group-ID bit survives the change of owner";
}

// A read-only file is not replaced, although the folder would allow a rename over it.
TEST_F(ScoreFileTest, AReadOnlyFileIsKept) {
  ASSERT_EQ(chmod(".", 0777), 0);
  PutFile("scoredat.tlv", OldText);
  ASSERT_EQ(chmod("scoredat.tlv", 0444), 0);
  if (geteuid() == 0) {
    // Root may write any file: the test runs as someone else.
    ExpectReport(ConvertAs(Nobody), {std::string(CannotWrite)});
  } else {
    UpgradeScoreFile(Layer);
    ExpectCannotWrite();
  }
  EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
}

int FailOwner(int, uid_t, gid_t) {
  errno = EPERM;
  return -1;
}
int FailMode(int, mode_t) {
  errno = EPERM;
  return -1;
}
int FailSetAttribute(int, const char*, const void*, std::size_t, int) {
  errno = EPERM;
  return -1;
}
int RefuseCreateWithEperm(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_CREAT) == 0) return LinuxFileCalls.OpenAt(folder, name, flags, mode);
  errno = EPERM;
  return -1;
}

// Where the new file cannot be given what the old one has, or the folder takes no new name, the
// text goes into the old file itself: the same file, with everything it had, holds the new text.
TEST_F(ScoreFileTest, WhatANewFileCouldNotKeepSendsTheTextInPlace) {
  const FailureCase cases[] = {
      {"owner and group refused", [] { Files.ChangeOwner = FailOwner; }},
      {"permission bits refused", [] { Files.ChangeMode = FailMode; }},
      {"an attribute refused", [] { Files.SetAttribute = FailSetAttribute; }},
      {"no new name in the folder (EACCES)", [] { Files.OpenAt = RefuseCreate; }},
      {"no new name in the folder (EPERM)", [] { Files.OpenAt = RefuseCreateWithEperm; }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PutFile("scoredat.tlv", OldText);
    const bool attribute = setxattr("scoredat.tlv", "user.tolvane", "kept", 4, 0) == 0;
    struct stat before;
    ASSERT_EQ(stat("scoredat.tlv", &before), 0);
    RestartConsole();
    Files = LinuxFileCalls;
    c.Inject();
    UpgradeScoreFile(Layer);
    ExpectSilence();
    EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
    struct stat after;
    ASSERT_EQ(stat("scoredat.tlv", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
    if (attribute) {
      char value[8] = {};
      EXPECT_EQ(getxattr("scoredat.tlv", "user.tolvane", value, sizeof value), 4);
      EXPECT_STREQ(value, "kept");
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  }
}

// The inode flags of `path`, or -1 with errno set.
int FlagsOf(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int flags = 0;
  const int got = ioctl(fd, FS_IOC_GETFLAGS, &flags);
  const int error = errno;
  close(fd);
  errno = error;
  return got == 0 ? flags : -1;
}

int RefuseFlags(int, int) {
  errno = EPERM;
  return -1;
}

// No-dump, no-atime and synchronous writes (chattr +dAS) are the file's as before: given to the
// new file on the way through a rename, or, where they cannot be given, kept by writing in place.
TEST_F(ScoreFileTest, InodeFlagsAreKept) {
  constexpr int Set = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL;
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the flags cannot be given: in place" : "through a rename");
    PutFile("scoredat.tlv", OldText);
    const int fd = open("scoredat.tlv", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
      close(fd);
      GTEST_SKIP() << "the file system here keeps no inode flags: " << std::strerror(errno);
    }
    flags |= Set;
    const int set = ioctl(fd, FS_IOC_SETFLAGS, &flags);
    const int error = errno;
    close(fd);
    if (set != 0)
      GTEST_SKIP() << "the file system here cannot set no-dump, no-atime and sync: "
                   << std::strerror(error);
    struct stat before;
    ASSERT_EQ(stat("scoredat.tlv", &before), 0);
    RestartConsole();
    Files = LinuxFileCalls;
    if (refused) Files.SetFlags = RefuseFlags;
    UpgradeScoreFile(Layer);
    ExpectSilence();
    EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
    EXPECT_EQ(FlagsOf("scoredat.tlv") & Set, Set);
    struct stat after;
    ASSERT_EQ(stat("scoredat.tlv", &after), 0);
    if (refused) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
    } else {
      EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the name";
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  }
}

int FailReserve(int, int, off_t, off_t) {
  errno = ENOSPC;
  return -1;
}
// The first write goes through whole; every later one fails.
ssize_t WriteOnceThenFail(int fd, const void* buffer, std::size_t size, off_t offset) {
  if (++WriteCalls > 1) {
    errno = ENOSPC;
    return -1;
  }
  return pwrite(fd, buffer, size, offset);
}
int CannotReserve(int, int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}
int FailLength(int, off_t) {
  errno = EIO;
  return -1;
}

// Failures on the way in place: before the first byte changes the old file stays byte for byte
// with the cannot-write message; after it, the operator is told that the file needs a look.
TEST_F(ScoreFileTest, FailuresInPlaceKeepTheOldFileOrSaySo) {
  const std::string longOld = LongOldText();
  enum class Told { Nothing, CannotWrite, Incomplete };
  struct InPlaceCase {
    const char* Name;
    void (*Inject)();
    std::string Old;
    Told Message;
    std::string After;
  };
  const InPlaceCase cases[] = {
      {"no room", [] { Files.Reserve = FailReserve; }, OldText, Told::CannotWrite, OldText},
      {"no reserving, a text longer than the old", [] { Files.Reserve = CannotReserve; }, OldText,
       Told::Nothing, NewText},
      {"no reserving, a text that fits in the old", [] { Files.Reserve = CannotReserve; }, longOld,
       Told::Nothing, NewText},
      {"no reserving, the part past the old end cannot be written",
       [] {
         Files.Reserve = CannotReserve;
         Files.WriteAt = FailWrite;
       },
       OldText, Told::CannotWrite, OldText},
      {"no reserving, the part past the old end written part way",
       [] {
         Files.Reserve = CannotReserve;
         WriteCalls = 0;
         Files.WriteAt = WriteThenFail;
       },
       OldText, Told::CannotWrite, OldText},
      {"no reserving, the part past the old end cannot be flushed",
       [] {
         Files.Reserve = CannotReserve;
         Files.Flush = FailFlush;
       },
       OldText, Told::CannotWrite, OldText},
      {"no reserving, the front cannot be written after the end was",
       [] {
         Files.Reserve = CannotReserve;
         WriteCalls = 0;
         Files.WriteAt = WriteOnceThenFail;
       },
       OldText, Told::CannotWrite, OldText},
      // The file has grown by the new text's end and cannot be cut back: it is no longer the
      // old file byte for byte, and the operator must hear so.
      {"no reserving, the front cannot be written and the end cannot be cut back",
       [] {
         Files.Reserve = CannotReserve;
         WriteCalls = 0;
         Files.WriteAt = WriteOnceThenFail;
         Files.SetLength = FailLength;
       },
       OldText, Told::Incomplete, OldText + "\x1A" + NewText.substr(OldText.size() + 1)},
      {"no reserving, the end cannot be flushed nor cut back",
       [] {
         Files.Reserve = CannotReserve;
         Files.Flush = FailFlush;
         Files.SetLength = FailLength;
       },
       OldText, Told::Incomplete, OldText + "\x1A" + NewText.substr(OldText.size() + 1)},
      {"the write fails", [] { Files.WriteAt = FailWrite; }, OldText, Told::CannotWrite, OldText},
      {"the write stops part way",
       [] {
         WriteCalls = 0;
         Files.WriteAt = WriteThenFail;
       },
       OldText, Told::Incomplete, NewText.substr(0, 20) + OldText.substr(20)},
      {"the length cannot be set", [] { Files.SetLength = FailLength; }, longOld, Told::Incomplete,
       NewText + "\x1A" + longOld.substr(NewText.size() + 1)},
      {"the flush fails", [] { Files.Flush = FailFlush; }, OldText, Told::Incomplete, NewText},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PutFile("scoredat.tlv", c.Old);
    RestartConsole();
    Files = LinuxFileCalls;
    Files.OpenAt = RefuseCreate;
    c.Inject();
    UpgradeScoreFile(Layer);
    EXPECT_EQ(GetFile("scoredat.tlv"), c.After);
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
    if (c.Message == Told::Nothing) ExpectSilence();
    if (c.Message == Told::CannotWrite) ExpectCannotWrite();
    if (c.Message == Told::Incomplete) ExpectIncomplete();
  }
}

// A small tmpfs, filled up: the temporary file cannot be written and the old file stays.
TEST_F(ScoreFileTest, AFullFileSystemKeepsTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const SmallTmpfs tmpfs("full");
  if (tmpfs.Error != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(tmpfs.Error);
  fs::current_path("full");
  PutFile("scoredat.tlv", OldText);
  ASSERT_TRUE(FillUp("."));
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"filler", "scoredat.tlv"}));
  ExpectCannotWrite();
}

}  // namespace
}  // namespace scorefile::testing
