// The Linux file layer: the name found whatever its case, regular files only, the reason of a file
// that cannot be read; failures of each file call that leave the old file and no stray file
// behind; the new file complete and on disk before it takes the old one's name; the text in place
// where a new file could not keep who may use it, room first, with failures there that keep the
// old file or say that it needs a look; other users' folders and hard links, full file systems,
// size limits, mounted files and append-only folders (as root); a kill at every file call; and
// the temporary files that an earlier run left, named by the next.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>

#include "scorefile/scorefile.h"
#include "tests/linux/linux_layer_test.h"
#include "tests/linux/other_users.h"

namespace scorefile::testing {
namespace {

// Binds a Unix socket at `path`; the descriptor stays open for the test.
int BindSocket(const char* path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

// A name that is there but no regular file is told as a file that cannot be read, with the reason,
// and nothing blocks on it: a FIFO with no writer would hang an ordinary open for reading. A link
// to nothing leads to no file, which is the cannot-open message.
TEST_F(LinuxLayerTest, WhatIsNoRegularFileIsNotRead) {
  struct Kind {
    const char* Name;
    bool (*Make)();
    fs::file_type Type;  // what stays at the name
    const char* Reason;  // nullptr: the cannot-open message
  };
  const Kind kinds[] = {
      {"directory", [] { return mkdir("scoredat.tlv", 0755) == 0; }, fs::file_type::directory,
       "Is a directory"},
      {"FIFO", [] { return mkfifo("scoredat.tlv", 0644) == 0; }, fs::file_type::fifo,
       "Not a regular file"},
      {"socket", [] { return BindSocket("scoredat.tlv") >= 0; }, fs::file_type::socket,
       "Not a regular file"},
      {"link to a device", [] { return symlink("/dev/null", "scoredat.tlv") == 0; },
       fs::file_type::symlink, "Not a regular file"},
      {"link to a directory",
       [] { return mkdir("d", 0755) == 0 && symlink("d", "scoredat.tlv") == 0; },
       fs::file_type::symlink, "Is a directory"},
      {"dangling link", [] { return symlink("nowhere.tlv", "scoredat.tlv") == 0; },
       fs::file_type::symlink, nullptr},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    fs::remove_all("scoredat.tlv");
    fs::remove_all("d");
    ASSERT_TRUE(kind.Make());
    RestartConsole();
    UpgradeScoreFile(Layer);
    if (kind.Reason != nullptr) ExpectCannotRead(kind.Reason);
    else ExpectCannotOpen();
    EXPECT_EQ(fs::symlink_status("scoredat.tlv").type(), kind.Type);
    EXPECT_FALSE(fs::exists(fs::symlink_status("nowhere.tlv"))) << "no file is created";
  }
}

// A score file that is there but cannot be opened or read is told with the system's reason and
// left as it is: the cannot-open message would promise that the game makes a new one, which it
// could not either.
TEST_F(LinuxLayerTest, AFileThatCannotBeReadIsToldWithItsReason) {
  struct UnreadableCase {
    const char* Name;
    bool (*Make)();
    const char* Reason;
    bool Unprivileged;  // the case needs permissions to count, which root would pass by
  };
  const UnreadableCase cases[] = {
      {"no permission to read",
       [] { return chmod("scores", 0200) == 0 && symlink("scores", "scoredat.tlv") == 0; },
       "Permission denied", true},
      {"a folder on the way that may not be searched",
       [] {
         return mkdir("locked", 0700) == 0 && rename("scores", "locked/scores") == 0 &&
                chmod("locked", 0600) == 0 && symlink("locked/scores", "scoredat.tlv") == 0;
       },
       "Permission denied", true},
      {"a loop of links",
       [] {
         return symlink("b", "a") == 0 && symlink("a", "b") == 0 &&
                symlink("a", "scoredat.tlv") == 0;
       },
       "Too many levels of symbolic links", false},
      {"a link to itself", [] { return symlink("scoredat.tlv", "scoredat.tlv") == 0; },
       "Too many levels of symbolic links", false},
      {"a name too long",
       [] { return symlink(std::string(300, 'x').c_str(), "scoredat.tlv") == 0; },
       "File name too long", false},
      {"a link that passes through a file", [] { return symlink("scores/x", "scoredat.tlv") == 0; },
       "Not a directory", false},
  };
  for (const UnreadableCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(chmod(".", 0777), 0);
    fs::remove_all("locked");
    for (const std::string& name : Entries()) fs::remove_all(name);
    PutFile("scores", OldText);
    ASSERT_TRUE(c.Make());
    if (c.Unprivileged && geteuid() == 0) {
      ExpectReport(ConvertAs(Nobody), CannotRead(c.Reason));
    } else {
      RestartConsole();
      UpgradeScoreFile(Layer);
      ExpectCannotRead(c.Reason);
    }
    const char* scores = fs::exists("locked") ? "locked/scores" : "scores";
    if (fs::exists("locked")) {
      ASSERT_EQ(chmod("locked", 0700), 0);
    }
    ASSERT_EQ(chmod(scores, 0600), 0);
    EXPECT_EQ(GetFile(scores), OldText);
    EXPECT_TRUE(fs::is_symlink("scoredat.tlv"));
  }
}

// The upper-case file of a DOS installation is converted under its own name.
TEST_F(LinuxLayerTest, UpperCaseNameIsFoundAndKept) {
  PutFile("SCOREDAT.TLV", OldEntry("Una", "9", "8"));
  UpgradeScoreFile(Layer);
  ExpectSilence();
  EXPECT_EQ(GetFile("SCOREDAT.TLV"), NewEntry("Una", "9", "8") + Blanks(9));
  EXPECT_EQ(Entries(), std::vector<std::string>{"SCOREDAT.TLV"});
}

TEST_F(LinuxLayerTest, NameMatchingPicksOneEntryAndLeavesTheOthers) {
  struct MatchCase {
    const char* Name;
    std::vector<std::string> Present;
    std::string Converted;  // empty: none, the cannot-open message
  };
  const MatchCase cases[] = {
      {"exact name first", {"SCOREDAT.TLV", "scoredat.tlv"}, "scoredat.tlv"},
      {"smallest in byte order", {"ScoreDat.Tlv", "scoredat.TLV", "SCOREDAT.TLV"}, "SCOREDAT.TLV"},
      {"mixed case alone", {"ScoreDat.tlv"}, "ScoreDat.tlv"},
      {"only names that merely look alike",
       {"scoredat.tlv.bak", "xscoredat.tlv", "SCOREDAT.TL"},
       ""},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const std::string& name : Entries()) fs::remove(name);
    for (const std::string& name : c.Present) PutFile(name, OldEntry(name, "1", "2"));
    RestartConsole();
    UpgradeScoreFile(Layer);
    for (const std::string& name : c.Present) {
      const std::string expected =
          name == c.Converted ? NewEntry(name, "1", "2") + Blanks(9) : OldEntry(name, "1", "2");
      EXPECT_EQ(GetFile(name), expected) << name;
    }
    std::vector<std::string> present = c.Present;
    std::sort(present.begin(), present.end());
    EXPECT_EQ(Entries(), present) << "no file is added";
    if (c.Converted.empty()) ExpectCannotOpen();
    else ExpectSilence();
  }
}

// The exact name counts once it exists, whatever it is: a directory there is not passed by for
// an upper-case file beside it.
TEST_F(LinuxLayerTest, ExactNameThatIsADirectoryIsNotPassedBy) {
  fs::create_directory("scoredat.tlv");
  PutFile("SCOREDAT.TLV", OldEntry("Vic", "1", "2"));
  UpgradeScoreFile(Layer);
  ExpectCannotRead("Is a directory");
  EXPECT_EQ(GetFile("SCOREDAT.TLV"), OldEntry("Vic", "1", "2"));
}

// Creating a file fails for want of room (an open that creates), or the folder refuses new names.
int FailCreate(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_CREAT) == 0) return SystemCalls().OpenAt(folder, name, flags, mode);
  errno = ENOSPC;
  return -1;
}
// The old file cannot be opened for writing: a file system mounted read-only.
int FailOpenForWriting(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) == O_RDONLY) return SystemCalls().OpenAt(folder, name, flags, mode);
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
  void (*Inject)(FileCalls& calls);
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

class WriteFailureTest : public LinuxLayerTest,
                         public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriteFailureTest, KeepsTheOldFileAndLeavesNoStrayFile) {
  PutFile("scoredat.tlv", OldText);
  GetParam().Inject(Calls);
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  ExpectCannotWrite();
}

TEST_P(WriteFailureTest, KeepsALinksTargetAndLeavesNoStrayFileBesideIt) {
  fs::create_directory("store");
  PutFile("store/real.tlv", OldText);
  fs::create_symlink("store/real.tlv", "scoredat.tlv");
  GetParam().Inject(Calls);
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("store/real.tlv"), OldText);
  EXPECT_TRUE(fs::is_symlink("scoredat.tlv"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"scoredat.tlv", "store"}));
  EXPECT_EQ(Entries("store"), std::vector<std::string>{"real.tlv"});
  ExpectCannotWrite();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WriteFailureTest,
    ::testing::Values(FailureCase{"OpenForWriting",
                                  [](FileCalls& calls) { calls.OpenAt = FailOpenForWriting; }},
                      FailureCase{"Create", [](FileCalls& calls) { calls.OpenAt = FailCreate; }},
                      FailureCase{"Write", [](FileCalls& calls) { calls.WriteAt = FailWrite; }},
                      FailureCase{"WriteAfterShortWrites",
                                  [](FileCalls& calls) {
                                    WriteCalls = 0;
                                    calls.WriteAt = WriteThenFail;
                                  }},
                      FailureCase{"Flush", [](FileCalls& calls) { calls.Flush = FailFlush; }},
                      FailureCase{"Close", [](FileCalls& calls) { calls.Close = FailClose; }},
                      FailureCase{"Rename", [](FileCalls& calls) { calls.RenameAt = FailRename; }}),
    [](const ::testing::TestParamInfo<FailureCase>& test) { return std::string(test.param.Name); });

// A read that fails is no sign of a file already converted: the system's reason is told.
TEST_F(LinuxLayerTest, AFailingReadIsToldWithItsReasonAndKeepsTheFile) {
  PutFile("scoredat.tlv", OldText);
  Calls.ReadAt = FailRead;
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  ExpectCannotRead("Input/output error");
}

// What the file calls did, in order, and what the temporary file held when it was renamed.
std::vector<std::string> CallLog;
std::string RenamedContent;
int TempFd = -1, OldFd = -1;

int RecordOpen(int folder, const char* name, int flags, mode_t mode) {
  const int fd = SystemCalls().OpenAt(folder, name, flags, mode);
  if ((flags & O_CREAT) != 0) {
    TempFd = fd;
    CallLog.push_back("create");
  } else if ((flags & O_ACCMODE) == O_WRONLY) {
    OldFd = fd;
    CallLog.push_back("open old");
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
  CallLog.push_back("write " + Which(fd) + " " + std::to_string(size) + " at " +
                    std::to_string(offset));
  return pwrite(fd, buffer, std::min(size, WriteLimit), offset);
}
int RecordOwner(int fd, uid_t owner, gid_t group) {
  CallLog.push_back("owner " + Which(fd));
  return fchown(fd, owner, group);
}
int RecordMode(int fd, mode_t mode) {
  CallLog.push_back("mode " + Which(fd));
  return fchmod(fd, mode);
}
int RecordReserve(int fd, int mode, off_t offset, off_t length) {
  CallLog.push_back("reserve " + Which(fd) + " " + std::to_string(offset) + "+" +
                    std::to_string(length) +
                    (mode == FALLOC_FL_KEEP_SIZE ? " keeping the size" : ""));
  return fallocate(fd, mode, offset, length);
}
int RecordLength(int fd, off_t length) {
  CallLog.push_back("length " + Which(fd) + " " + std::to_string(length));
  return ftruncate(fd, length);
}
int RecordFlush(int fd) {
  struct stat s;
  fstat(fd, &s);
  // The folder may get the number the closed temporary file had.
  CallLog.push_back(S_ISDIR(s.st_mode) ? "flush folder" : "flush " + Which(fd));
  return fsync(fd);
}
int RecordRename(int fromFolder, const char* from, int toFolder, const char* to) {
  const int fd = openat(fromFolder, from, O_RDONLY | O_CLOEXEC);
  std::string content(4096, '\0');
  content.resize(
      static_cast<std::size_t>(std::max<ssize_t>(0, read(fd, content.data(), content.size()))));
  close(fd);
  RenamedContent = content;
  CallLog.push_back(std::string("rename to ") + to);
  return renameat(fromFolder, from, toFolder, to);
}

FileCalls RecordingCalls() {
  CallLog.clear();
  TempFd = OldFd = -1;
  WriteLimit = 64;
  FileCalls calls = SystemCalls();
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

TEST_F(LinuxLayerTest, TheNewFileIsCompleteAndFlushedBeforeItTakesTheName) {
  PutFile("scoredat.tlv", OldText);
  Calls = RecordingCalls();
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
  EXPECT_EQ(CallLog, expected);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
}

// In place: the room first, then the whole text in one write, the length, the flush. A file
// longer than the new text gets a Ctrl-Z after it in that write, so that until the length is
// set its text is already the new one.
TEST_F(LinuxLayerTest, InPlaceTheRoomComesFirstAndTheTextInOneWrite) {
  const std::string longOld = LongOldText();
  for (const std::string& old : {OldText, longOld}) {
    SCOPED_TRACE(old.size());
    PutFile("scoredat.tlv", old);
    RestartConsole();
    Calls = RecordingCalls();
    Calls.OpenAt = RecordOpenRefusingNewNames;
    WriteLimit = SIZE_MAX;
    UpgradeScoreFile(Layer);
    ExpectSilence();
    EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
    const std::string size = std::to_string(NewText.size());
    const std::string written =
        std::to_string(NewText.size() + (old.size() > NewText.size() ? 1 : 0));
    EXPECT_EQ(CallLog, (std::vector<std::string>{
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
TEST_F(LinuxLayerTest, InPlaceWithoutReservingThePartPastTheOldEndComesFirst) {
  PutFile("scoredat.tlv", OldText);
  Calls = RecordingCalls();
  Calls.OpenAt = RecordOpenRefusingNewNames;
  Calls.Reserve = RecordCannotReserve;
  Calls.Flush = RecordFlushWithContent;
  AtFirstFlush.clear();
  WriteLimit = SIZE_MAX;
  UpgradeScoreFile(Layer);
  ExpectSilence();
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
  const std::string size = std::to_string(NewText.size()), old = std::to_string(OldText.size());
  EXPECT_EQ(CallLog,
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
TEST_F(LinuxLayerTest, ARefusedRenameSendsTheTextInPlace) {
  for (const int error : {EBUSY, EPERM, EXDEV}) {
    SCOPED_TRACE(std::strerror(error));
    PutFile("scoredat.tlv", OldText);
    struct stat before;
    ASSERT_EQ(stat("scoredat.tlv", &before), 0);
    RestartConsole();
    Calls = SystemCalls();
    RenameErrno = error;
    Calls.RenameAt = RefuseRename;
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
TEST_F(LinuxLayerTest, ATemporaryFileThatCannotBeRemovedIsNamed) {
  PutFile("scoredat.tlv", OldText);
  RenameErrno = EPERM;
  Calls.RenameAt = RefuseRename;
  Calls.UnlinkAt = RefuseUnlink;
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
TEST_F(LinuxLayerTest, AFileChangedDuringTheRunIsLeftAsItNowIs) {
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
      Calls = SystemCalls();
      Meanwhile = c.Write;
      Calls.BeforeLastCheck = OtherProcessWrites;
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

// A read-only file is not replaced, although the folder would allow a rename over it.
TEST_F(LinuxLayerTest, AReadOnlyFileIsKept) {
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
  if ((flags & O_CREAT) == 0) return SystemCalls().OpenAt(folder, name, flags, mode);
  errno = EPERM;
  return -1;
}

// Where the new file cannot be given what the old one has, or the folder takes no new name, the
// text goes into the old file itself: the same file, with everything it had, holds the new text.
TEST_F(LinuxLayerTest, WhatANewFileCouldNotKeepSendsTheTextInPlace) {
  const FailureCase cases[] = {
      {"owner and group refused", [](FileCalls& calls) { calls.ChangeOwner = FailOwner; }},
      {"permission bits refused", [](FileCalls& calls) { calls.ChangeMode = FailMode; }},
      {"an attribute refused", [](FileCalls& calls) { calls.SetAttribute = FailSetAttribute; }},
      {"no new name in the folder (EACCES)", [](FileCalls& calls) { calls.OpenAt = RefuseCreate; }},
      {"no new name in the folder (EPERM)",
       [](FileCalls& calls) { calls.OpenAt = RefuseCreateWithEperm; }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PutFile("scoredat.tlv", OldText);
    const bool attribute = setxattr("scoredat.tlv", "user.tolvane", "kept", 4, 0) == 0;
    struct stat before;
    ASSERT_EQ(stat("scoredat.tlv", &before), 0);
    RestartConsole();
    Calls = SystemCalls();
    c.Inject(Calls);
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
TEST_F(LinuxLayerTest, FailuresInPlaceKeepTheOldFileOrSaySo) {
  const std::string longOld = LongOldText();
  enum class Told { Nothing, CannotWrite, Incomplete };
  struct InPlaceCase {
    const char* Name;
    void (*Inject)(FileCalls& calls);
    std::string Old;
    Told Message;
    std::string After;
  };
  const InPlaceCase cases[] = {
      {"no room", [](FileCalls& calls) { calls.Reserve = FailReserve; }, OldText, Told::CannotWrite,
       OldText},
      {"no reserving, a text longer than the old",
       [](FileCalls& calls) { calls.Reserve = CannotReserve; }, OldText, Told::Nothing, NewText},
      {"no reserving, a text that fits in the old",
       [](FileCalls& calls) { calls.Reserve = CannotReserve; }, longOld, Told::Nothing, NewText},
      {"no reserving, the part past the old end cannot be written",
       [](FileCalls& calls) {
         calls.Reserve = CannotReserve;
         calls.WriteAt = FailWrite;
       },
       OldText, Told::CannotWrite, OldText},
      {"no reserving, the part past the old end written part way",
       [](FileCalls& calls) {
         calls.Reserve = CannotReserve;
         WriteCalls = 0;
         calls.WriteAt = WriteThenFail;
       },
       OldText, Told::CannotWrite, OldText},
      {"no reserving, the part past the old end cannot be flushed",
       [](FileCalls& calls) {
         calls.Reserve = CannotReserve;
         calls.Flush = FailFlush;
       },
       OldText, Told::CannotWrite, OldText},
      {"no reserving, the front cannot be written after the end was",
       [](FileCalls& calls) {
         calls.Reserve = CannotReserve;
         WriteCalls = 0;
         calls.WriteAt = WriteOnceThenFail;
       },
       OldText, Told::CannotWrite, OldText},
      // The file has grown by the new text's end and cannot be cut back: it is no longer the
      // old file byte for byte, and the operator must hear so.
      {"no reserving, the front cannot be written and the end cannot be cut back",
       [](FileCalls& calls) {
         calls.Reserve = CannotReserve;
         WriteCalls = 0;
         calls.WriteAt = WriteOnceThenFail;
         calls.SetLength = FailLength;
       },
       OldText, Told::Incomplete, OldText + "\x1A" + NewText.substr(OldText.size() + 1)},
      {"no reserving, the end cannot be flushed nor cut back",
       [](FileCalls& calls) {
         calls.Reserve = CannotReserve;
         calls.Flush = FailFlush;
         calls.SetLength = FailLength;
       },
       OldText, Told::Incomplete, OldText + "\x1A" + NewText.substr(OldText.size() + 1)},
      {"the write fails", [](FileCalls& calls) { calls.WriteAt = FailWrite; }, OldText,
       Told::CannotWrite, OldText},
      {"the write stops part way",
       [](FileCalls& calls) {
         WriteCalls = 0;
         calls.WriteAt = WriteThenFail;
       },
       OldText, Told::Incomplete, NewText.substr(0, 20) + OldText.substr(20)},
      {"the length cannot be set", [](FileCalls& calls) { calls.SetLength = FailLength; }, longOld,
       Told::Incomplete, NewText + "\x1A" + longOld.substr(NewText.size() + 1)},
      {"the flush fails", [](FileCalls& calls) { calls.Flush = FailFlush; }, OldText,
       Told::Incomplete, NewText},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PutFile("scoredat.tlv", c.Old);
    RestartConsole();
    Calls = SystemCalls();
    Calls.OpenAt = RefuseCreate;
    c.Inject(Calls);
    UpgradeScoreFile(Layer);
    EXPECT_EQ(GetFile("scoredat.tlv"), c.After);
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
    if (c.Message == Told::Nothing) ExpectSilence();
    if (c.Message == Told::CannotWrite) ExpectCannotWrite();
    if (c.Message == Told::Incomplete) ExpectIncomplete();
  }
}

// A small tmpfs, filled up: the temporary file cannot be written and the old file stays.
TEST_F(LinuxLayerTest, AFullFileSystemKeepsTheOldFile) {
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

// A temporary file that an earlier run left (killed, or the power gone): the next run names it,
// whether or not a file sits under the name, converts nothing and removes nothing, unless it is
// certainly ours and no longer needed: this very conversion of the file under the name (its
// dates aside), which is removed, and said so, and the conversion goes on. Names that this
// program does not make are nobody's copy.
TEST_F(LinuxLayerTest, TheNextRunNamesATemporaryFileAnEarlierRunLeft) {
  constexpr std::string_view Temp = ".scoredat.tlv.Ab3dE9";
  std::string otherDay = NewText;
  for (std::size_t at = 0; (at = otherDay.find(TestDateText, at)) != std::string::npos;)
    otherDay.replace(at, TestDateText.size(), "12/24/2025");
  PutFile("scoredat.tlv", OldText);
  PutFile(std::string(Temp), otherDay);
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  ExpectRow(1, "An earlier run was cut off after it had written this conversion to",
            LightGreyOnBlue);
  ExpectRow(2, ".scoredat.tlv.Ab3dE9; that copy has been removed.", LightGreyOnBlue);
  EXPECT_TRUE(device.Tones.empty()) << "no failure: the conversion went on";
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText);

  // Anything else is kept and named: a copy cut short, or one of other scores.
  for (const std::string& copy : {NewText.substr(0, 50), NewText + "x\r\n"}) {
    PutFile("scoredat.tlv", OldText);
    PutFile(std::string(Temp), copy);
    RestartConsole();
    EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
    EXPECT_EQ(GetFile(std::string(Temp)), copy);
    EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  }
  PutFile(std::string(Temp), NewText);
  ASSERT_EQ(link(std::string(Temp).c_str(), "another.name"), 0);
  RestartConsole();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted) << "a file with another name";
  fs::remove("another.name");
  PutFile(std::string(Temp), NewText.substr(0, 50));
  RestartConsole();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
  ExpectRedLines({
      "An earlier run was cut off and left the new scores, perhaps unfinished, in",
      ".scoredat.tlv.Ab3dE9, beside SCOREDAT.TLV.  Keep the file that holds the scores",
      "as SCOREDAT.TLV and remove the other, then run again.  Nothing has been",
      "converted.",
  });
  EXPECT_EQ(GetFile("scoredat.tlv"), OldText);
  EXPECT_EQ(GetFile(std::string(Temp)), NewText.substr(0, 50));

  fs::remove("scoredat.tlv");
  RestartConsole();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
  ExpectRedLines({
      "Cannot open SCOREDAT.TLV.  An earlier run left the new scores, perhaps",
      "unfinished, in .scoredat.tlv.Ab3dE9; check it, rename it to SCOREDAT.TLV and",
      "run again.",
  });
  EXPECT_EQ(Entries(), std::vector<std::string>{std::string(Temp)});

  fs::remove(std::string(Temp));
  PutFile("scoredat.tlv", OldText);
  PutFile(".scoredat.tlv.notes", "mine");
  PutFile(".scoredat.tlv.Ab3d", "short");
  fs::create_directory(".scoredat.tlv.Zz9Zz9");
  RestartConsole();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
  ExpectSilence();
}

// Where the name is a link into another folder, the temporary file goes beside the file it
// leads to, and the next run names it there by its full path.
TEST_F(LinuxLayerTest, ATemporaryFileBesideALinksTargetIsNamedByItsPath) {
  fs::create_directory("game");
  PutFile("game/real.tlv", OldText);
  fs::create_symlink("game/real.tlv", "scoredat.tlv");
  const std::string temp = "game/.scoredat.tlv.Qw3rty";
  PutFile(temp, NewText.substr(0, 50));
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
  const std::string full = fs::canonical("game").string() + "/.scoredat.tlv.Qw3rty";
  std::string shown;
  for (int row = 1; row <= 6; ++row) shown += console::RowText(console::View(), row) + "\n";
  EXPECT_NE(shown.find(full), std::string::npos) << shown;
  EXPECT_EQ(GetFile("game/real.tlv"), OldText);
  EXPECT_EQ(GetFile(temp), NewText.substr(0, 50));
}

// A file the operator may write in a folder the operator may not write: rewritten in place, the
// same file with the same owner, and nothing left in the folder.
TEST_F(OtherUsersTest, AFileInAFolderTheOperatorMayNotWriteIsRewrittenInPlace) {
  struct FolderCase {
    const char* Name;
    uid_t Owner;
    gid_t Group;
    mode_t Mode;
  };
  const FolderCase cases[] = {
      {"the operator's own file", Operator.Uid, Operator.Gid, 0644},
      {"the game's file, writable for its group", GameUser.Uid, GameGroup, 0664},
      {"a file anyone may write", Stranger.Uid, Stranger.Gid, 0666},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all("game");
    MakeFolder("game", 0, 0, 0755);
    MakeFile("game/scoredat.tlv", OldText, c.Owner, c.Group, c.Mode);
    const struct stat before = StatusOf("game/scoredat.tlv");
    ExpectReport(ConvertAs(Operator, "game"), {});
    EXPECT_EQ(GetFile("game/scoredat.tlv"), NewText);
    const struct stat after = StatusOf("game/scoredat.tlv");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, c.Owner);
    EXPECT_EQ(after.st_gid, c.Group);
    EXPECT_EQ(after.st_mode & 07777, c.Mode);
    EXPECT_EQ(Entries("game"), std::vector<std::string>{"scoredat.tlv"});
  }
}

// Hard links. Where the file's owner owns the folder, every name sees the new text, whoever runs
// it. A name that a stranger linked in a folder of theirs to root's file is replaced on its own,
// and root's file keeps its text. Where a rename could not keep the owner and writing in place
// might write through someone's link, nothing is written.
TEST_F(OtherUsersTest, HardLinksSeeTheNewTextOnlyWhereTheFolderBelongsToTheFilesOwner) {
  for (const TestUser* runner : {&GameUser, &Root}) {
    SCOPED_TRACE(runner == &Root ? "root runs it" : "the game's user runs it");
    fs::remove_all("game");
    MakeFolder("game", GameUser.Uid, GameGroup, 0755);
    MakeFile("game/scoredat.tlv", OldText, GameUser.Uid, GameGroup, 0644);
    ASSERT_EQ(link("game/scoredat.tlv", "game/backup.tlv"), 0);
    ExpectReport(ConvertAs(*runner, "game"), {});
    EXPECT_EQ(GetFile("game/scoredat.tlv"), NewText);
    EXPECT_EQ(GetFile("game/backup.tlv"), NewText) << "the second name sees the new text";
    EXPECT_EQ(StatusOf("game/scoredat.tlv").st_ino, StatusOf("game/backup.tlv").st_ino);
    EXPECT_EQ(StatusOf("game/scoredat.tlv").st_uid, GameUser.Uid);
  }
  {
    SCOPED_TRACE("a stranger's link to root's file");
    MakeFolder("attic", Stranger.Uid, Stranger.Gid, 0755);
    MakeFile("rootfile", OldText, 0, 0, 0644);
    ASSERT_EQ(link("rootfile", "attic/scoredat.tlv"), 0);
    ExpectReport(ConvertAs(Root, "attic"), {});
    EXPECT_EQ(GetFile("rootfile"), OldText) << "root's file is not written through the link";
    EXPECT_EQ(GetFile("attic/scoredat.tlv"), NewText);
    EXPECT_NE(StatusOf("attic/scoredat.tlv").st_ino, StatusOf("rootfile").st_ino);
    EXPECT_EQ(StatusOf("attic/scoredat.tlv").st_uid, 0u);
    EXPECT_EQ(Entries("attic"), std::vector<std::string>{"scoredat.tlv"});
  }
  {
    SCOPED_TRACE("the operator, with the owner neither keepable nor the folder's");
    MakeFolder("shared", 0, GameGroup, 0775);
    MakeFile("shared/scoredat.tlv", OldText, GameUser.Uid, GameGroup, 0664);
    ASSERT_EQ(link("shared/scoredat.tlv", "shared/copy.tlv"), 0);
    ExpectReport(ConvertAs(Operator, "shared"), {std::string(CannotWrite)});
    EXPECT_EQ(GetFile("shared/scoredat.tlv"), OldText);
    EXPECT_EQ(GetFile("shared/copy.tlv"), OldText);
    EXPECT_EQ(Entries("shared"), (std::vector<std::string>{"copy.tlv", "scoredat.tlv"}));
  }
}

// A small tmpfs that only root may write, filled up, with the operator's empty score file in it:
// the text must go in place, the room for it cannot be had, and the file stays as it was.
TEST_F(OtherUsersTest, AFullFileSystemOnTheWayInPlaceKeepsTheOldFile) {
  const SmallTmpfs tmpfs("full");
  if (tmpfs.Error != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(tmpfs.Error);
  MakeFile("full/scoredat.tlv", "", Operator.Uid, Operator.Gid, 0644);
  ASSERT_TRUE(FillUp("full"));
  ExpectReport(ConvertAs(Operator, "full"), {std::string(CannotWrite)});
  EXPECT_EQ(GetFile("full/scoredat.tlv"), "");
  EXPECT_EQ(StatusOf("full/scoredat.tlv").st_size, 0);
  EXPECT_EQ(Entries("full"), (std::vector<std::string>{"filler", "scoredat.tlv"}));
  // With room again the same way in place gets through: it was the room that was missing.
  ASSERT_EQ(unlink("full/filler"), 0);
  ExpectReport(ConvertAs(Operator, "full"), {});
  EXPECT_EQ(GetFile("full/scoredat.tlv"), Blanks(10));
  EXPECT_EQ(StatusOf("full/scoredat.tlv").st_uid, Operator.Uid);
}

// Ten entries with names of 40 bytes: 480 bytes in the old layout, 600 in the new.
std::string FullOldText() {
  std::string text;
  for (int k = 0; k < 10; ++k)
    text += OldEntry(std::string(39, 'a') + static_cast<char>('0' + k), "1", "2");
  return text;
}

// A file size limit (ulimit -f) in force while it lives, for this process and the children it
// forks; a write past it fails instead of ending the process, as in the program.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &Before);
    OldAction = signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit { bytes, Before.rlim_max };
    Error = setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : errno;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Before);
    signal(SIGXFSZ, OldAction);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  struct rlimit Before {};
  sighandler_t OldAction;
  int Error = 0;
};

// A file size limit below the new text's length: on the way in place (the operator's file in
// root's folder) and on the way through a rename (root), the old file stays byte for byte and
// the operator is told that it could not be written.
TEST_F(OtherUsersTest, AFileSizeLimitBelowTheNewLengthKeepsTheOldFile) {
  const std::string old = FullOldText();
  ASSERT_EQ(old.size(), 480u);
  for (const TestUser* runner : {&Operator, &Root}) {
    SCOPED_TRACE(runner == &Root ? "root, through a rename" : "the operator, in place");
    fs::remove_all("game");
    MakeFolder("game", 0, 0, 0755);
    MakeFile("game/scoredat.tlv", old, Operator.Uid, Operator.Gid, 0644);
    ChildReport report;
    {
      const FileSizeLimit limit(512);
      ASSERT_EQ(limit.Error, 0) << std::strerror(limit.Error);
      report = ConvertAs(*runner, "game");
    }
    ExpectReport(report, {std::string(CannotWrite)});
    EXPECT_EQ(GetFile("game/scoredat.tlv"), old);
    EXPECT_EQ(Entries("game"), std::vector<std::string>{"scoredat.tlv"});
  }
  // Without the limit the same file converts: it was the limit that stood in the way.
  ExpectReport(ConvertAs(Operator, "game"), {});
  EXPECT_EQ(fs::file_size("game/scoredat.tlv"), 600u);
}

// A score file mounted on its own (as containers mount single files): the rename over it is
// refused, and the text goes into the mounted file itself.
TEST_F(OtherUsersTest, AFileMountedOnItsOwnIsRewrittenInPlace) {
  MakeFolder("game", 0, 0, 0755);
  MakeFile("outside.tlv", OldText, 0, 0, 0644);
  MakeFile("game/scoredat.tlv", "", 0, 0, 0644);
  if (mount(fs::absolute("outside.tlv").c_str(), fs::absolute("game/scoredat.tlv").c_str(), nullptr,
            MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
  }
  const struct stat outside = StatusOf("outside.tlv");
  ExpectReport(ConvertAs(Root, "game"), {});
  const struct stat mounted = StatusOf("game/scoredat.tlv");
  EXPECT_EQ(GetFile("outside.tlv"), NewText) << "the mounted file holds the new text";
  EXPECT_EQ(mounted.st_ino, outside.st_ino) << "still the mounted file";
  EXPECT_EQ(mounted.st_dev, outside.st_dev);
  EXPECT_EQ(Entries("game"), std::vector<std::string>{"scoredat.tlv"})
      << "no temporary file is left";
  EXPECT_EQ(umount(fs::absolute("game/scoredat.tlv").c_str()), 0);
}

// Sets or clears inode flags of `path`; the ioctl's errno, or 0.
int ChangeFlags(const char* path, int set, int clear) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int error = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = errno;
  } else {
    flags = (flags | set) & ~clear;
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
  }
  close(fd);
  return error;
}

// An append-only folder (chattr +a) takes new names but lets none be renamed over or removed: the
// text goes in place from the start, and no temporary file is left there.
TEST_F(OtherUsersTest, AnAppendOnlyFolderGetsTheTextInPlaceAndNoStrayFile) {
  MakeFolder("game", 0, 0, 0755);
  MakeFile("game/scoredat.tlv", OldText, 0, 0, 0644);
  const struct stat before = StatusOf("game/scoredat.tlv");
  if (const int error = ChangeFlags("game", FS_APPEND_FL, 0); error != 0) {
    GTEST_SKIP() << "the file system here keeps no append-only flag: " << std::strerror(error);
  }
  const ChildReport report = ConvertAs(Root, "game");
  const std::vector<std::string> left = Entries("game");
  ASSERT_EQ(ChangeFlags("game", 0, FS_APPEND_FL), 0);
  ExpectReport(report, {});
  EXPECT_EQ(GetFile("game/scoredat.tlv"), NewText);
  EXPECT_EQ(StatusOf("game/scoredat.tlv").st_ino, before.st_ino);
  EXPECT_EQ(left, std::vector<std::string>{"scoredat.tlv"});
}

// A folder that may be entered but not listed (mode 711): the exact name and the all-capitals one
// are found directly; for any other spelling, or none, the operator is told that the folder could
// not be read rather than that there is no file.
TEST_F(OtherUsersTest, AFolderThatCannotBeListedIsAskedForTheNamesDirectly) {
  struct UnlistedCase {
    const char* Name;  // the file's name in the folder, or nullptr for none
    bool Converted;
  };
  const UnlistedCase cases[] = {
      {"scoredat.tlv", true},
      {"SCOREDAT.TLV", true},
      {"ScoreDat.tlv", false},
      {nullptr, false},
  };
  for (const UnlistedCase& c : cases) {
    SCOPED_TRACE(c.Name != nullptr ? c.Name : "no file");
    fs::remove_all("game");
    MakeFolder("game", 0, 0, 0711);
    const std::string path = std::string("game/") + (c.Name != nullptr ? c.Name : "");
    if (c.Name != nullptr) MakeFile(path.c_str(), OldText, Operator.Uid, Operator.Gid, 0644);
    const ChildReport report = ConvertAs(Operator, "game");
    if (c.Converted) {
      ExpectReport(report, {});
      EXPECT_EQ(GetFile(path), NewText);
    } else {
      ExpectReport(report, CannotRead("Permission denied"));
      if (c.Name != nullptr) {
        EXPECT_EQ(GetFile(path), OldText);
      }
    }
    EXPECT_EQ(Entries("game").size(), c.Name != nullptr ? 1u : 0u);
  }
}

// --- A kill at every file call ---

// In a child: the file calls left before the one at which the child is killed.
long CallsBeforeKill = 0;

// Each file call of the seam, counted: at the chosen one the process is killed before it runs.
template <auto Member>
struct Counted;
template <typename Result, typename... Arguments, Result (*FileCalls::*Member)(Arguments...)>
struct Counted<Member> {
  static Result Call(Arguments... arguments) {
    if (--CallsBeforeKill < 0) raise(SIGKILL);
    return (SystemCalls().*Member)(arguments...);
  }
};

FileCalls CountedCalls() {
  FileCalls c{};
  c.ReadAt = Counted<&FileCalls::ReadAt>::Call;
  c.OpenAt = Counted<&FileCalls::OpenAt>::Call;
  c.Status = Counted<&FileCalls::Status>::Call;
  c.StatusAt = Counted<&FileCalls::StatusAt>::Call;
  c.ChangeOwner = Counted<&FileCalls::ChangeOwner>::Call;
  c.ChangeMode = Counted<&FileCalls::ChangeMode>::Call;
  c.ListAttributes = Counted<&FileCalls::ListAttributes>::Call;
  c.GetAttribute = Counted<&FileCalls::GetAttribute>::Call;
  c.SetAttribute = Counted<&FileCalls::SetAttribute>::Call;
  c.RemoveAttribute = Counted<&FileCalls::RemoveAttribute>::Call;
  c.Reserve = Counted<&FileCalls::Reserve>::Call;
  c.WriteAt = Counted<&FileCalls::WriteAt>::Call;
  c.SetLength = Counted<&FileCalls::SetLength>::Call;
  c.Flush = Counted<&FileCalls::Flush>::Call;
  c.Close = Counted<&FileCalls::Close>::Call;
  c.RenameAt = Counted<&FileCalls::RenameAt>::Call;
  c.UnlinkAt = Counted<&FileCalls::UnlinkAt>::Call;
  c.GetFlags = Counted<&FileCalls::GetFlags>::Call;
  c.SetFlags = Counted<&FileCalls::SetFlags>::Call;
  c.Lock = Counted<&FileCalls::Lock>::Call;
  c.BeforeLastCheck = Counted<&FileCalls::BeforeLastCheck>::Call;
  return c;
}

// The file written in place (its owner owns the folder, and it has a second name), killed at the
// first file call, then the second, and so on until a run gets through: every kill leaves the old
// text byte for byte or the new one. For an old file longer than the new text, the new one may
// still have a Ctrl-Z and the old file's end after it, which is no text. Where no room can be
// reserved, the old text may have a Ctrl-Z and the new text's end after it, which reads as the
// old text.
TEST_F(LinuxLayerTest, AKillAtAnyFileCallInPlaceLeavesTheOldTextOrTheNew) {
  const std::string longOld = LongOldText();
  for (int run = 0; run < 4; ++run) {
    const bool reserving = run < 2;
    const std::string& old = run % 2 == 0 ? OldText : longOld;
    SCOPED_TRACE(std::to_string(old.size()) + (reserving ? " bytes" : " bytes, no reserving"));
    const std::string newWithOldEnd =
        old.size() > NewText.size() ? NewText + "\x1A" + old.substr(NewText.size() + 1) : NewText;
    const std::string oldWithNewEnd =
        old.size() < NewText.size() ? old + "\x1A" + NewText.substr(old.size() + 1) : old;
    int kills = 0, leftOld = 0, leftNew = 0;
    for (long k = 0;; ++k) {
      SCOPED_TRACE("killed at file call " + std::to_string(k + 1));
      PutFile("scoredat.tlv", old);
      std::error_code ignored;
      fs::remove("second.tlv", ignored);
      ASSERT_EQ(link("scoredat.tlv", "second.tlv"), 0);
      RestartConsole();
      const int status = InChild(nullptr, [this, k, reserving] {
        CallsBeforeKill = k;
        Calls = CountedCalls();
        if (!reserving) Calls.Reserve = CannotReserve;
        UpgradeScoreFile(Layer);
        return console::View().TextAttribute == StartAttribute ? 0 : 1;  // no message
      });
      const std::string after = GetFile("scoredat.tlv");
      EXPECT_EQ(GetFile("second.tlv"), after) << "one file under two names";
      EXPECT_EQ(Entries(), (std::vector<std::string>{"scoredat.tlv", "second.tlv"}));
      if (status == -SIGKILL) {
        ++kills;
        if (after == old || after == oldWithNewEnd) ++leftOld;
        else if (after == NewText || after == newWithOldEnd) ++leftNew;
        else ADD_FAILURE() << "neither the old text nor the new: " << after;
        continue;
      }
      EXPECT_EQ(status, 0) << "the run that got through was silent";
      EXPECT_EQ(after, NewText);
      break;
    }
    // Reading, then opening, checking, reserving, writing, setting the length and flushing.
    EXPECT_GE(kills, 7);
    EXPECT_GT(leftOld, 0);
    EXPECT_GT(leftNew, 0);
  }
}

// The first name of a file of ours that the screen's rows 1 to 6 tell, or "" when none.
std::string NamedBeside() {
  for (int row = 1; row <= 6; ++row) {
    const std::string text = console::RowText(console::View(), row);
    const std::size_t at = text.find(".scoredat.tlv.");
    if (at == std::string::npos) continue;
    std::size_t end = at + 14;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])) != 0) ++end;
    return text.substr(at, end - at);
  }
  return {};
}

// The way through a temporary file, killed at the first file call, then the second, and so on
// until a run gets through; after each kill another program makes a file under the name where it
// is empty (the game does), and the next run follows. Either the scores are under the name with
// nothing of ours beside it, and the next run converts them; or the next run names the temporary
// file, converts nothing, removes nothing, and ends as NotConverted (exit status 1). Never a quiet
// run with the scores elsewhere.
TEST_F(LinuxLayerTest, AKillAtAnyFileCallThroughARenameIsToldByTheNextRun) {
  int kills = 0, named = 0, removed = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE("killed at file call " + std::to_string(k + 1));
    for (const std::string& entry : Entries()) fs::remove(entry);
    PutFile("scoredat.tlv", OldText);
    RestartConsole();
    const int status = InChild(nullptr, [this, k] {
      CallsBeforeKill = k;
      Calls = CountedCalls();
      UpgradeScoreFile(Layer);
      return console::View().TextAttribute == StartAttribute ? 0 : 1;  // no message
    });
    if (status != -SIGKILL) {
      EXPECT_EQ(status, 0) << "the run that got through was silent";
      EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
      break;
    }
    ++kills;
    const std::vector<std::string> before = Entries();
    if (std::find(before.begin(), before.end(), "scoredat.tlv") == before.end()) {
      PutFile("scoredat.tlv", "");
    }
    const std::string underName = GetFile("scoredat.tlv");
    const bool nameWhole = underName == OldText || underName == NewText;
    const auto held = testsupport::FolderContents();
    RestartConsole();
    const UpgradeOutcome outcome = UpgradeScoreFile(Layer);
    if (held.size() == 1) {
      EXPECT_TRUE(nameWhole) << "the scores are nowhere: " << underName;
      EXPECT_TRUE(outcome == UpgradeOutcome::Converted ||
                  outcome == UpgradeOutcome::AlreadyUpdated);
      EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
      continue;
    }
    EXPECT_TRUE(nameWhole) << "a rename leaves the old file or the new one under the name";
    ASSERT_EQ(held.size(), 2u);
    if (held[0].second == NewText && underName == OldText) {
      // The whole conversion beside the untouched file: no longer needed, removed, and said so.
      ++removed;
      EXPECT_EQ(outcome, UpgradeOutcome::Converted);
      EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
      EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
      EXPECT_EQ(NamedBeside(), held[0].first);
      continue;
    }
    ++named;
    EXPECT_EQ(outcome, UpgradeOutcome::NotConverted) << "exit status 1: the scores may be beside";
    EXPECT_EQ(NamedBeside(), held[0].first) << "the temporary file is named";
    EXPECT_EQ(device.Tones.size(), 1u) << "the operator is told";
    EXPECT_EQ(testsupport::FolderContents(), held) << "the next run leaves everything as it is";
  }
  // Reading, making the temporary file, writing it, giving it the old file's identity, flushing.
  EXPECT_GE(kills, 7);
  EXPECT_GE(named, 1) << "a kill while the temporary file is made leaves it for the next run";
  EXPECT_GE(removed, 2) << "a kill once it is whole leaves a copy the next run removes";
}

}  // namespace
}  // namespace scorefile::testing
