// The walk to the score file through links: a link and a chain of links followed and kept as
// links, and links that someone else planted not followed into files they could not write.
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

TEST_F(LinuxLayerTest, ALinkIsFollowedAndStaysALink) {
  fs::create_directory("store");
  PutFile("store/real.tlv", OldEntry("Lia", "3", "4"));
  fs::create_symlink("store/real.tlv", "scoredat.tlv");
  UpgradeScoreFile(Layer);
  ExpectSilence();
  EXPECT_TRUE(fs::is_symlink("scoredat.tlv"));
  EXPECT_EQ(fs::read_symlink("scoredat.tlv"), "store/real.tlv");
  EXPECT_EQ(GetFile("store/real.tlv"), NewEntry("Lia", "3", "4") + Blanks(9));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"scoredat.tlv", "store"}));
  EXPECT_EQ(Entries("store"), std::vector<std::string>{"real.tlv"});
}

TEST_F(LinuxLayerTest, AChainOfLinksReachesTheFile) {
  fs::create_directory("a");
  fs::create_directory("b");
  PutFile("b/scores", OldEntry("Ola", "1", "2"));
  fs::create_symlink("../b/scores", "a/middle");
  fs::create_symlink("a/middle", "scoredat.tlv");
  UpgradeScoreFile(Layer);
  ExpectSilence();
  EXPECT_EQ(GetFile("b/scores"), NewEntry("Ola", "1", "2") + Blanks(9));
  EXPECT_TRUE(fs::is_symlink("a/middle"));
  EXPECT_TRUE(fs::is_symlink("scoredat.tlv"));
  EXPECT_EQ(Entries("b"), std::vector<std::string>{"scores"});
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

}  // namespace
}  // namespace scorefile::testing
