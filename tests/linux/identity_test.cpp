// Who may use the score file after the conversion, whoever runs it, and where links lead: files of
// other users set up as root and converted in children switched to the operator, to the game's
// user or to root; links and hard links that another user planted; a full file system and a kill
// at every file call on the way in place.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "scorefile/scorefile.h"
#include "tests/scorefile/score_test_support.h"

namespace scorefile::testing {
namespace {

const TestUser Root{0, 0, {}};

// The tests set up files of several users, which only root can do.
class OtherUsersTest : public ScoreFileTest {
 protected:
  void SetUp() override {
    ScoreFileTest::SetUp();
    if (geteuid() != 0)
      GTEST_SKIP() << "these tests make files of other users and switch to them, which needs root";
    ASSERT_EQ(chmod(".", 0755), 0);  // every user may pass through the test's folder
  }
};

void MakeFolder(const char* path, uid_t owner, gid_t group, mode_t mode) {
  ASSERT_EQ(mkdir(path, 0700), 0) << path;
  ASSERT_EQ(chown(path, owner, group), 0);
  ASSERT_EQ(chmod(path, mode), 0);  // after chown, which would clear a set-group-ID bit
}

void MakeFile(const char* path, std::string_view content, uid_t owner, gid_t group, mode_t mode) {
  PutFile(path, content);
  ASSERT_EQ(chown(path, owner, group), 0) << path;
  ASSERT_EQ(chmod(path, mode), 0);
}

void MakeLink(const char* target, const char* path, uid_t owner) {
  ASSERT_EQ(symlink(target, path), 0) << path;
  ASSERT_EQ(lchown(path, owner, static_cast<gid_t>(-1)), 0);
}

// An access list as the kernel keeps it in system.posix_acl_access (version 2, entries sorted by
// tag): the owner, the group and others with their bits, and `user` given read and write.
std::string AccessList(unsigned ownerBits, uid_t user, unsigned groupBits, unsigned otherBits) {
  std::string bytes;
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  auto entry = [&](std::uint16_t tag, std::uint16_t bits, std::uint32_t id) {
    put(tag, 2);
    put(bits, 2);
    put(id, 4);
  };
  constexpr std::uint32_t NoId = 0xFFFFFFFF;
  put(2, 4);
  entry(0x01, static_cast<std::uint16_t>(ownerBits), NoId);  // the owner
  entry(0x02, 6, user);                                      // one more user
  entry(0x04, static_cast<std::uint16_t>(groupBits), NoId);  // the owning group
  entry(0x10, 6, NoId);                                      // the mask
  entry(0x20, static_cast<std::uint16_t>(otherBits), NoId);  // others
  return bytes;
}

// The value of the attribute `name` of `path`, or "(none)".
std::string Attribute(const char* path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = lgetxattr(path, name, value.data(), value.size());
  if (size < 0) return "(none)";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

// Whether `user` may open `path` for writing, tried in a child switched to that user.
bool MayWrite(const TestUser& user, const char* path) {
  return InChild(&user, [&] {
           const int fd = open(path, O_WRONLY | O_CLOEXEC);
           return fd >= 0 ? 0 : 1;
         }) == 0;
}

struct stat StatusOf(const char* path) {
  struct stat status {};
  EXPECT_EQ(lstat(path, &status), 0) << path;
  return status;
}

// The game's folder, shared with its group (set-group-ID, group-writable), and the game's score
// file in it with an access list that lets one more user write it and an attribute of its own.
// Converted by the operator, who is in the game's group, and by root: afterwards the file has
// its owner, group, bits, access list and attribute, and the game's user may still write it.
TEST_F(OtherUsersTest, AnotherUsersFileInASharedFolderKeepsWhoMayUseIt) {
  const std::string acl = AccessList(6, Stranger.Uid, 6, 4);
  for (const TestUser* runner : {&Operator, &Root}) {
    SCOPED_TRACE(runner == &Root ? "root" : "the operator");
    fs::remove_all("game");
    MakeFolder("game", GameUser.Uid, GameGroup, 02775);
    MakeFile("game/scoredat.tlv", OldText, GameUser.Uid, GameGroup, 0664);
    if (setxattr("game/scoredat.tlv", "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        setxattr("game/scoredat.tlv", "user.tolvane", "scores", 6, 0) != 0) {
      GTEST_SKIP() << "the file system here keeps no access lists or user attributes: "
                   << std::strerror(errno);
    }
    const struct stat before = StatusOf("game/scoredat.tlv");

    ExpectReport(ConvertAs(*runner, "game"), {});
    EXPECT_EQ(GetFile("game/scoredat.tlv"), NewText);
    const struct stat after = StatusOf("game/scoredat.tlv");
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(Attribute("game/scoredat.tlv", "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute("game/scoredat.tlv", "user.tolvane"), "scores");
    EXPECT_TRUE(MayWrite(GameUser, "game/scoredat.tlv"))
        << "the game's user can still write its file";
    EXPECT_TRUE(MayWrite(Stranger, "game/scoredat.tlv")) << "the access list still counts";
    EXPECT_FALSE(MayWrite(Nobody, "game/scoredat.tlv"));
    EXPECT_EQ(Entries("game"), std::vector<std::string>{"scoredat.tlv"});
  }
}

// A root-run conversion in a folder that has a default access list: the new file does not keep
// the list the folder would give it, where the old file had none.
TEST_F(OtherUsersTest, AFolderDefaultAccessListDoesNotReachAFileThatHadNone) {
  MakeFolder("game", GameUser.Uid, GameGroup, 0775);
  const std::string defaults = AccessList(7, Stranger.Uid, 7, 5);
  if (setxattr("game", "system.posix_acl_default", defaults.data(), defaults.size(), 0) != 0) {
    GTEST_SKIP() << "the file system here keeps no access lists: " << std::strerror(errno);
  }
  MakeFile("game/scoredat.tlv", OldText, GameUser.Uid, GameGroup, 0640);
  ASSERT_EQ(removexattr("game/scoredat.tlv", "system.posix_acl_access"), 0)
      << "the old file has no list";
  ExpectReport(ConvertAs(Root, "game"), {});
  EXPECT_EQ(GetFile("game/scoredat.tlv"), NewText);
  EXPECT_EQ(Attribute("game/scoredat.tlv", "system.posix_acl_access"), "(none)");
  EXPECT_EQ(StatusOf("game/scoredat.tlv").st_mode & 07777, 0640u);
  EXPECT_FALSE(MayWrite(Stranger, "game/scoredat.tlv"));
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

// Links that someone else planted are not followed into files they could not write; links of the
// running user, of root and of the target's owner are.
TEST_F(OtherUsersTest, OnlyLinksOfTrustedOwnersAreFollowed) {
  const std::string secret = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 root@host\n";
  struct LinkCase {
    const char* Name;
    const TestUser* Runner;
    std::function<void()> Plant;  // makes folder "game" with scoredat.tlv in it
    const char* Target;           // the file the links lead to
    bool Followed;
  };
  const LinkCase cases[] = {
      {"a stranger's link to root's file", &Root,
       [&] {
         MakeFolder("game", Stranger.Uid, Stranger.Gid, 0755);
         MakeFile("target", secret, 0, 0, 0600);
         MakeLink("../target", "game/scoredat.tlv", Stranger.Uid);
       },
       "target", false},
      {"root's link to a stranger's link to root's file", &Root,
       [&] {
         MakeFolder("game", Stranger.Uid, Stranger.Gid, 0755);
         MakeFile("target", secret, 0, 0, 0600);
         MakeLink("../target", "game/middle", Stranger.Uid);
         MakeLink("middle", "game/scoredat.tlv", 0);
       },
       "target", false},
      {"a stranger's link to the operator's file", &Operator,
       [&] {
         MakeFolder("game", Stranger.Uid, Stranger.Gid, 0777);
         MakeFile("target", secret, Operator.Uid, Operator.Gid, 0600);
         MakeLink("../target", "game/scoredat.tlv", Stranger.Uid);
       },
       "target", false},
      {"a stranger's link to a folder that holds root's file", &Root,
       [&] {
         MakeFolder("game", Stranger.Uid, Stranger.Gid, 0755);
         MakeFolder("keys", 0, 0, 0700);
         MakeFile("keys/scoredat.tlv", secret, 0, 0, 0600);
         MakeLink("../keys", "game/dir", Stranger.Uid);
         MakeLink("dir/scoredat.tlv", "game/scoredat.tlv", 0);
       },
       "keys/scoredat.tlv", false},
      {"root's link to the game's file", &Root,
       [&] {
         MakeFolder("game", 0, 0, 0755);
         MakeFile("target", OldText, GameUser.Uid, GameGroup, 0664);
         MakeLink("../target", "game/scoredat.tlv", 0);
       },
       "target", true},
      {"the game's link to its own file", &Root,
       [&] {
         MakeFolder("game", GameUser.Uid, GameGroup, 0755);
         MakeFile("target", OldText, GameUser.Uid, GameGroup, 0664);
         MakeLink("../target", "game/scoredat.tlv", GameUser.Uid);
       },
       "target", true},
      {"the operator's own link to the game's file", &Operator,
       [&] {
         MakeFolder("game", Operator.Uid, Operator.Gid, 0755);
         MakeFolder("store", GameUser.Uid, GameGroup, 02775);
         MakeFile("store/scores", OldText, GameUser.Uid, GameGroup, 0664);
         MakeLink("../store/scores", "game/scoredat.tlv", Operator.Uid);
       },
       "store/scores", true},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* path : {"game", "target", "keys", "store"}) fs::remove_all(path);
    c.Plant();
    const std::string before = GetFile(c.Target);
    const struct stat status = StatusOf(c.Target);
    const ChildReport report = ConvertAs(*c.Runner, "game");
    if (c.Followed) {
      ExpectReport(report, {});
      EXPECT_EQ(GetFile(c.Target), NewText);
    } else {
      ExpectReport(report, CannotRead("Link owned by another user"));
      EXPECT_EQ(GetFile(c.Target), before);
      EXPECT_EQ(StatusOf(c.Target).st_mtim.tv_nsec, status.st_mtim.tv_nsec);
    }
    EXPECT_EQ(StatusOf(c.Target).st_uid, status.st_uid);
    EXPECT_EQ(StatusOf(c.Target).st_gid, status.st_gid);
    EXPECT_TRUE(fs::is_symlink("game/scoredat.tlv")) << "the link stays a link";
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
    return (LinuxFileCalls.*Member)(arguments...);
  }
};

FileCalls CountedCalls() {
  FileCalls c;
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
  c.BeforeLastCheck = Counted<&FileCalls::BeforeLastCheck>::Call;
  return c;
}

// A file system that reserves no room.
int CannotReserve(int, int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}

// The file written in place (its owner owns the folder, and it has a second name), killed at the
// first file call, then the second, and so on until a run gets through: every kill leaves the old
// text byte for byte or the new one. For an old file longer than the new text, the new one may
// still have a Ctrl-Z and the old file's end after it, which is no text. Where no room can be
// reserved, the old text may have a Ctrl-Z and the new text's end after it, which reads as the
// old text.
TEST_F(ScoreFileTest, AKillAtAnyFileCallInPlaceLeavesTheOldTextOrTheNew) {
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
      const int status = InChild(nullptr, [k, reserving] {
        CallsBeforeKill = k;
        Files = CountedCalls();
        if (!reserving) Files.Reserve = CannotReserve;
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

}  // namespace
}  // namespace scorefile::testing
