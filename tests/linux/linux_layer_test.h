// What the Linux file layer's tests share: each test in a scratch folder of its own, converting
// through a Linux layer over the test's own calls (the system's unless the test puts others in),
// on the test console; file system helpers, test users and children switched to them.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/test_device.h"
#include "linux/file_layer.h"
#include "scorefile/scorefile.h"
#include "tests/scorefile/score_test_support.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace scorefile::testing {

namespace fs = std::filesystem;
using linuxos::FileCalls;
using linuxos::SystemCalls;

// The scratch folder's files, as the other tests read and write them.
inline constexpr auto PutFile = testsupport::WriteFile;
inline constexpr auto GetFile = testsupport::ReadFile;
using testsupport::Entries;

// The folder refuses new names (an open that creates fails), so the file is rewritten in place.
inline int RefuseCreate(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_CREAT) == 0) return SystemCalls().OpenAt(folder, name, flags, mode);
  errno = EACCES;
  return -1;
}

// A 64 KiB tmpfs mounted at `folder` (root's, mode 0755) for the full-disk tests; unmounted when
// it goes, from the folder the test stood in when it was made. Error is the mount's errno, or 0.
struct SmallTmpfs {
  explicit SmallTmpfs(const fs::path& folder)
      : Folder(fs::absolute(folder)), Back(fs::current_path()) {
    fs::create_directory(Folder);
    if (mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) Error = errno;
  }
  ~SmallTmpfs() {
    if (Error != 0) return;
    fs::current_path(Back);
    if (umount(Folder.c_str()) != 0) umount2(Folder.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  fs::path Folder, Back;
  int Error = 0;
};

// Fills the file system that holds `folder` with the file `filler` up to its last byte; true once
// it is full.
inline bool FillUp(const fs::path& folder) {
  const int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  const bool full = errno == ENOSPC;
  close(fd);
  return full;
}

// Ids for the tests that switch users; no account needs to exist for them.
struct TestUser {
  uid_t Uid;
  gid_t Gid;
  std::vector<gid_t> Groups;  // supplementary groups
};
inline constexpr gid_t GameGroup = 4100;
inline const TestUser GameUser{4101, GameGroup, {}};      // the game runs as this one
inline const TestUser Operator{4102, 4102, {GameGroup}};  // the sysop, in the game's group
inline const TestUser Stranger{4103, 4103, {}};           // someone else on the machine
inline const TestUser Nobody{65534, 65534, {}};

// Runs `action` in a forked child, switched to `user` first when one is given (groups, group
// and user ids, real, effective and saved alike). The child's exit code is what `action`
// returns; 125 when the switch failed; minus the signal's number when a signal ended it.
template <typename Action>
int InChild(const TestUser* user, Action action) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1000;
  if (child == 0) {
    if (user != nullptr && (setgroups(user->Groups.size(), user->Groups.data()) != 0 ||
                            setresgid(user->Gid, user->Gid, user->Gid) != 0 ||
                            setresuid(user->Uid, user->Uid, user->Uid) != 0)) {
      _exit(125);
    }
    _exit(action());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1001;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// What a conversion in a child showed: its first rows, the attribute of each row's first cell,
// where the cursor ended, and how many tones sounded. Status is the child's exit code.
struct ChildReport {
  std::array<std::array<char, 81>, 4> Rows{};
  std::array<std::uint8_t, 4> Attributes{};
  int CursorRow = 0;
  int Tones = 0;
  int Status = -1;
};

// Each test runs in a directory of its own, converting through the Linux layer over `Calls`, the
// system's calls unless the test puts others in, on the test console.
class LinuxLayerTest : public testsupport::InScratchFolder, public ScoreConsole {
 protected:
  LinuxLayerTest() : InScratchFolder("tolv_scorefile_") {}

  // Converts the score file in `folder` in a child running as `user`, and reports what it showed.
  ChildReport ConvertAs(const TestUser& user, const fs::path& folder = ".") {
    ChildReport report;
    int channel[2];
    if (pipe(channel) != 0) return report;
    RestartConsole();
    report.Status = InChild(&user, [&] {
      close(channel[0]);
      if (chdir(folder.c_str()) != 0) return 124;
      UpgradeScoreFile(Layer);
      ChildReport seen;
      for (int row = 1; row <= 4; ++row) {
        const std::string text = console::RowText(console::View(), row);
        std::copy(text.begin(), text.end(), seen.Rows[row - 1].begin());
        seen.Attributes[row - 1] = console::View().Cells[row - 1][0].Attribute;
      }
      seen.CursorRow = console::CursorRow();
      seen.Tones = static_cast<int>(device.Tones.size());
      return write(channel[1], &seen, sizeof seen) == sizeof seen ? 0 : 123;
    });
    close(channel[1]);
    const int status = report.Status;
    if (read(channel[0], &report, sizeof report) != sizeof report) report = ChildReport{};
    report.Status = status;
    close(channel[0]);
    return report;
  }

  // The child showed `lines` in `attribute` from row 1 on and sounded the alert, or, for no
  // lines, showed and sounded nothing.
  static void ExpectReport(const ChildReport& report, const std::vector<std::string>& lines,
                           std::uint8_t attribute = RedOnBlue) {
    ASSERT_EQ(report.Status, 0) << "the child did not finish its conversion";
    for (std::size_t i = 0; i < report.Rows.size(); ++i) {
      const std::string expected = i < lines.size() ? lines[i] : "";
      EXPECT_EQ(std::string(report.Rows[i].data()),
                expected + std::string(80 - expected.size(), ' '))
          << "row " << i + 1;
      if (i < lines.size()) {
        EXPECT_EQ(report.Attributes[i], attribute) << "row " << i + 1;
      }
    }
    EXPECT_EQ(report.CursorRow, static_cast<int>(lines.size()) + 1);
    EXPECT_EQ(report.Tones, lines.empty() ? 0 : 1);
  }

  FileCalls Calls = SystemCalls();
  const FileLayer Layer = linuxos::Layer(Calls);
};

}  // namespace scorefile::testing
