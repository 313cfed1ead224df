// What the score file tests share: a fresh working directory per test, the test console with a
// fixed date, file helpers, the texts of both layouts, and the checks of a message and its alert.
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
#include "screenkit/ticks.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace scorefile::testing {

namespace fs = std::filesystem;
using linuxos::FileCalls;
using linuxos::Files;
using linuxos::LinuxFileCalls;
// The file layer that every conversion of these tests is handed.
inline const FileLayer& Layer = linuxos::Layer;

// The date every test converts on, and its text on the date lines.
// The folder refuses new names (an open that creates fails), so the file is rewritten in place.
inline int RefuseCreate(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_CREAT) == 0) return LinuxFileCalls.OpenAt(folder, name, flags, mode);
  errno = EACCES;
  return -1;
}

inline constexpr console::CalendarDate TestDate{2026, 3, 5, 4};
inline constexpr std::string_view TestDateText = "03/05/2026";

// The screen before a test: yellow on blue, so that every colour a message sets shows in its cells.
inline constexpr std::uint8_t StartAttribute = 0x1E;
inline constexpr std::uint8_t RedOnBlue = 0x14;
inline constexpr std::uint8_t LightGreyOnBlue = 0x17;

inline constexpr std::string_view CannotOpen1 =
    "Cannot open SCOREDAT.TLV.  I am assuming there is none present and will";
inline constexpr std::string_view CannotOpen2 = "let the main program create it.";
inline constexpr std::string_view AlreadyUpdated =
    "SCOREDAT.TLV has already been updated!  Aborting update process.";
inline constexpr std::string_view CannotWrite =
    "Cannot write SCOREDAT.TLV.  The old file has been kept unchanged.";
inline constexpr std::string_view Changed1 = "SCOREDAT.TLV changed while it was being converted";
inline constexpr std::string_view Changed2 = "and has been left as it now is.";
inline constexpr std::string_view Incomplete1 =
    "Writing SCOREDAT.TLV failed part way.  Check the file before the game";
inline constexpr std::string_view Incomplete2 = "uses it.";
inline constexpr std::string_view LeftAsItIs = "The file has been left as it is.";

// The cannot-read message for `reason`: one line where it fits in 79 columns, else two.
inline std::vector<std::string> CannotRead(std::string_view reason) {
  const std::string said = "Cannot read SCOREDAT.TLV: " + std::string(reason) + ".";
  if (said.size() + 2 + LeftAsItIs.size() <= 79) return {said + "  " + std::string(LeftAsItIs)};
  return {said, std::string(LeftAsItIs)};
}

// Three lines of the old layout.
inline std::string OldEntry(std::string_view name, std::string_view first,
                            std::string_view second) {
  return std::string(name) + "\r\n" + std::string(first) + "\r\n" + std::string(second) + "\r\n";
}

// Four lines of the new layout, dated TestDate.
inline std::string NewEntry(std::string_view name, std::string_view first,
                            std::string_view second) {
  return std::string(name) + "\r\n" + std::string(TestDateText) + "\r\n" + std::string(first) +
         "\r\n" + std::string(second) + "\r\n";
}

// `count` entries of an empty name and values 0, as written for entries a file lacks.
inline std::string Blanks(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += NewEntry("", "0", "0");
  return text;
}

// The scratch folder's files, as the other tests read and write them.
inline constexpr auto PutFile = testsupport::WriteFile;
inline constexpr auto GetFile = testsupport::ReadFile;
using testsupport::Entries;

// Two entries in the old layout, and what they become.
inline const std::string OldText = OldEntry("Ann", "10", "20") + OldEntry("Ben", "30", "40");
inline const std::string NewText =
    NewEntry("Ann", "10", "20") + NewEntry("Ben", "30", "40") + Blanks(8);

// The same ten entries followed by forty more that the conversion drops: longer than NewText.
inline std::string LongOldText() {
  std::string text = OldText;
  for (int k = 3; k <= 10; ++k) text += OldEntry("", "0", "0");
  for (int k = 11; k <= 50; ++k) text += OldEntry("Extra", "1", "2");
  return text;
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

// Each test runs in a directory of its own with the file calls as POSIX has them, the test console
// started on a blank yellow-on-blue screen, and a first wait for a tick that ends at once.
class ScoreFileTest : public testsupport::InScratchFolder {
 protected:
  ScoreFileTest() : InScratchFolder("tolv_scorefile_") {}
  void SetUp() override {
    InScratchFolder::SetUp();
    if (HasFatalFailure()) return;
    Files = LinuxFileCalls;
    RestartConsole();
  }
  void TearDown() override {
    Files = LinuxFileCalls;
    InScratchFolder::TearDown();
  }

  void RestartConsole() {
    device = {};
    device.Initial = console::BlankScreen(StartAttribute, 1, 1);
    device.Date = TestDate;
    console::Start(device);
    StartTime = device.Now;
  }

  // Row `row` begins with `text` in `attribute` and is blank in the start colour after it.
  static void ExpectRow(int row, std::string_view text, std::uint8_t attribute) {
    const console::Screen& s = console::View();
    EXPECT_EQ(console::RowText(s, row), std::string(text) + std::string(80 - text.size(), ' '))
        << "row " << row;
    for (std::size_t c = 0; c < 80; ++c) {
      const std::uint8_t expected = c < text.size() ? attribute : StartAttribute;
      if (s.Cells[row - 1][c].Attribute != expected) {
        ADD_FAILURE() << "row " << row << " column " << c + 1 << ": attribute " << std::hex
                      << int(s.Cells[row - 1][c].Attribute) << ", expected " << int(expected);
        return;
      }
    }
  }

  // The alert: one 1000 Hz tone that starts at once and lasts at most a second, and the caller
  // goes on four seconds after it stopped (the last wait of the tone and three more ticks).
  void ExpectAlert() {
    ASSERT_EQ(device.Tones.size(), 1u);
    const console::ToneRecord& tone = device.Tones[0];
    EXPECT_EQ(tone.Hz, 1000u);
    EXPECT_LE(tone.Start - StartTime, device.Step) << "the first wait ends at once";
    EXPECT_GT(tone.Stop, tone.Start);
    EXPECT_LE(tone.Stop - tone.Start, 100);
    EXPECT_EQ(device.Now - tone.Stop, 400);
  }

  // Nothing was shown or sounded, and the colour is as it was.
  void ExpectSilence() {
    EXPECT_EQ(device.TextCalls, 0);
    EXPECT_TRUE(device.Tones.empty());
    EXPECT_EQ(console::View().TextAttribute, StartAttribute);
  }

  void ExpectCannotOpen() {
    ExpectRow(1, CannotOpen1, RedOnBlue);
    ExpectRow(2, CannotOpen2, RedOnBlue);
    EXPECT_EQ(console::CursorRow(), 3);
    ExpectAlert();
  }

  // The empty line leaves row 1 as it was; the message stands on row 2.
  void ExpectAlreadyUpdated() {
    ExpectRow(1, "", StartAttribute);
    ExpectRow(2, AlreadyUpdated, LightGreyOnBlue);
    EXPECT_EQ(console::CursorRow(), 3);
    ExpectAlert();
  }

  void ExpectCannotWrite() { ExpectRedLines({std::string(CannotWrite)}); }
  void ExpectCannotRead(std::string_view reason) { ExpectRedLines(CannotRead(reason)); }
  void ExpectChanged() { ExpectRedLines({std::string(Changed1), std::string(Changed2)}); }
  void ExpectIncomplete() { ExpectRedLines({std::string(Incomplete1), std::string(Incomplete2)}); }

  // A message of `lines` in red from row 1 on, the cursor below it, and the alert.
  void ExpectRedLines(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      ExpectRow(static_cast<int>(i) + 1, lines[i], RedOnBlue);
    ExpectRow(static_cast<int>(lines.size()) + 1, "", StartAttribute);
    EXPECT_EQ(console::CursorRow(), static_cast<int>(lines.size()) + 1);
    ExpectAlert();
  }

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

  console::TestDevice device;
  long StartTime = 0;
};

}  // namespace scorefile::testing
