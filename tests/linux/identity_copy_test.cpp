// The copy of the old file's identity onto the new one: permission bits, owner and group, access
// lists and other attributes, inode flags; what could not be given sends the text in place; files
// of other users set up as root and converted in children switched to the operator, to the game's
// user or to root.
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

TEST_F(LinuxLayerTest, PermissionBitsAreKept) {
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

TEST_F(LinuxLayerTest, OwnerAndGroupAreKeptWhenRunAsRoot) {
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
TEST_F(LinuxLayerTest, InodeFlagsAreKept) {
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
    Calls = SystemCalls();
    if (refused) Calls.SetFlags = RefuseFlags;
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

}  // namespace
}  // namespace scorefile::testing
