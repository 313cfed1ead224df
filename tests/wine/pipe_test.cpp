// tolv_up.exe under wine with standard input and output on pipes, as a script on Windows would
// run it: ENTER converts to exactly the bytes the POSIX build writes, a reply or the end of the
// input aborts and leaves the file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/outside_names.h"
#include "tests/support/score_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/spawn.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// Today's date as the score file's date lines hold it.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%m/%d/%Y", &local);
  return text;
}

// The backup of the old file that the Windows program makes beside it during a replace.
constexpr const char* BackupName = ".scoredat.tlv.old-ab12cd";

// The locale the program runs in under wine: UTF-8, which every glibc system has built in.
constexpr const char* Utf8Locale = "C.UTF-8";

// True where the C library has the UTF-8 locale that wine is given.
bool HaveUtf8Locale() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, Utf8Locale, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  freelocale(locale);
  return true;
}

// One run of the program in a scratch folder that holds OldScoreFile as SCOREDAT.TLV, the name a
// DOS or Windows installation gives it.
class WinePipeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v wine >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "wine is not installed";
    Dir = NewScratchFolder("tolv_wine_pipe_");
    ASSERT_FALSE(Dir.empty());
    std::ofstream(Dir / "SCOREDAT.TLV", std::ios::binary) << OldScoreFile();
  }
  void TearDown() override {
    if (!Dir.empty()) fs::remove_all(Dir);
  }

  // Runs the program with `input` on its standard input (closed after it) and `args` after its
  // name, and collects what it writes until it ends; its exit code.
  int Run(const std::string& input, const std::vector<std::string>& args = {}) {
    int in[2];
    if (pipe(in) != 0) return -1;
    if (!input.empty() &&
        write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      ADD_FAILURE() << "the input did not go in whole";
    }
    close(in[1]);
    const int code = RunOn(in[0], args);
    close(in[0]);
    return code;
  }

  // Runs the program with `inputFd` as its standard input and `args` after its name, and collects
  // what it writes until it ends; its exit code. `inputFd` stays open.
  int RunOn(int inputFd, const std::vector<std::string>& args = {}) {
    int out[2];
    if (pipe(out) != 0) return -1;
    SpawnSetup setup;
    setup.Program = setup.Name = TOLV_WINE_RUN;
    setup.Arguments = {TOLV_UP_EXE};
    setup.Arguments.insert(setup.Arguments.end(), args.begin(), args.end());
    setup.Folder = Dir.string();
    setup.Descriptors = {inputFd, out[1], out[1]};
    // Wine reads the arguments and the names of files in the locale's encoding, and the tests
    // write theirs in UTF-8, whatever locale the machine has set (none, on a fresh one).
    setup.Environment = {"LC_ALL=" + std::string(Utf8Locale)};
    const pid_t child = Spawn(setup);
    close(out[1]);
    if (child < 0) {
      close(out[0]);
      return -1;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
      Seen.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs the program with its standard output on `outputFd` and `args` after its name, and
  // collects what it writes to standard error until it ends; its exit code.
  int RunWithOutputOn(int outputFd, const std::vector<std::string>& args) {
    int err[2];
    if (pipe(err) != 0) return -1;
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    SpawnSetup setup;
    setup.Program = setup.Name = TOLV_WINE_RUN;
    setup.Arguments = {TOLV_UP_EXE};
    setup.Arguments.insert(setup.Arguments.end(), args.begin(), args.end());
    setup.Folder = Dir.string();
    setup.Descriptors = {in, outputFd, err[1]};
    const pid_t child = Spawn(setup);
    close(err[1]);
    close(in);
    if (child < 0) {
      close(err[0]);
      return -1;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
      Seen.append(buffer, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  fs::path Dir;
  std::string Seen;
};

// ENTER converts to the bytes the POSIX build writes, under the file's own name.
TEST_F(WinePipeRun, EnterConvertsToTheExpectedBytes) {
  const std::string before = Today();
  EXPECT_EQ(Run("\r\n"), 0);
  const std::string after = Today();
  const std::string converted = ReadFile((Dir / "SCOREDAT.TLV").string());
  EXPECT_TRUE(converted == NewScoreFile(before) || converted == NewScoreFile(after)) << converted;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"SCOREDAT.TLV"})
      << "rewritten under its own name, nothing beside";
  EXPECT_NE(Seen.find("abort: \r\n"), std::string::npos);
  EXPECT_EQ(Seen.find("Operation aborted."), std::string::npos);
  const std::string farewell = "\r\nThank you for using TOLVANE!\r\n";
  ASSERT_GE(Seen.size(), farewell.size());
  EXPECT_EQ(Seen.substr(Seen.size() - farewell.size()), farewell);
}

// Any reply, and an input that ends before a line end, is no confirmation.
class WinePipeAbort : public WinePipeRun, public ::testing::WithParamInterface<const char*> {};

// Each of these inputs aborts, with exit code 0, and the file is as it was.
TEST_P(WinePipeAbort, LeavesTheFileAsItWas) {
  EXPECT_EQ(Run(GetParam()), 0);
  EXPECT_EQ(ReadFile((Dir / "SCOREDAT.TLV").string()), OldScoreFile());
  EXPECT_NE(
      Seen.find("Operation aborted.  Now returning to our regularly scheduled programming...\r\n"),
      std::string::npos);
  EXPECT_NE(Seen.find("Thank you for using TOLVANE!\r\n"), std::string::npos);
}

// Each input's name in the test's name.
std::string ReplyName(const ::testing::TestParamInfo<const char*>& info) {
  static const char* const names[] = {"Reply", "Blank", "EndOfInput", "NoLineEnd"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Replies, WinePipeAbort,
                         ::testing::Values("no\n", " \r\n", "", "half a line"), ReplyName);

// How the folder is made ready for one outcome of a confirmed run, and the exit status a script
// then sees: the same as from the POSIX build.
struct WineOutcome {
  const char* Name;
  void (*Prepare)(const fs::path& dir);
  int Status;
  const char* Shows;
};

std::ostream& operator<<(std::ostream& out, const WineOutcome& c) { return out << c.Name; }

class WinePipeOutcomes : public WinePipeRun, public ::testing::WithParamInterface<WineOutcome> {};

TEST_P(WinePipeOutcomes, TheExitStatusTellsTheOutcome) {
  GetParam().Prepare(Dir);
  EXPECT_EQ(Run("\r\n"), GetParam().Status) << Seen;
  EXPECT_NE(Seen.find(GetParam().Shows), std::string::npos) << Seen;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, WinePipeOutcomes,
    ::testing::Values(
        WineOutcome{"Missing", [](const fs::path& dir) { fs::remove(dir / "SCOREDAT.TLV"); }, 0,
                    "Cannot open SCOREDAT.TLV."},
        WineOutcome{"AlreadyUpdated",
                    [](const fs::path& dir) {
                      std::ofstream(dir / "SCOREDAT.TLV", std::ios::binary)
                          << NewScoreFile("03/05/2026");
                    },
                    0, "SCOREDAT.TLV has already been updated!"},
        // A folder under the file's name is there but cannot be read as the score file.
        WineOutcome{"CannotRead",
                    [](const fs::path& dir) {
                      fs::remove(dir / "SCOREDAT.TLV");
                      fs::create_directory(dir / "SCOREDAT.TLV");
                    },
                    1, "Cannot read SCOREDAT.TLV: "}),
    [](const ::testing::TestParamInfo<WineOutcome>& test) { return std::string(test.param.Name); });
// An input, through a pipe or from a file, and what the run leaves of it for the next reader.
struct FollowCase {
  const char* Name;
  bool FromFile;
  std::string Input;
  std::string Rest;
};

std::ostream& operator<<(std::ostream& out, const FollowCase& c) { return out << c.Name; }

class WineInputAfterTheReply : public WinePipeRun,
                               public ::testing::WithParamInterface<FollowCase> {};

// The reply is the first line of the input and no more: the rest is still there to be read. (A CR
// LF through a pipe is tested on a pipe of wine's own: wine cannot look ahead in a pipe of the
// host's, so there the LF after a CR stays in the input.)
TEST_P(WineInputAfterTheReply, IsLeftForTheNextReader) {
  const FollowCase& c = GetParam();
  int fd = -1, writer = -1;
  if (c.FromFile) {
    const std::string path = (Dir / "input.txt").string();
    std::ofstream(path, std::ios::binary) << c.Input;
    fd = open(path.c_str(), O_RDONLY);
  } else {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(write(in[1], c.Input.data(), c.Input.size()), static_cast<ssize_t>(c.Input.size()));
    fd = in[0];
    writer = in[1];
  }
  ASSERT_GE(fd, 0);
  if (writer >= 0) close(writer);
  EXPECT_EQ(RunOn(fd), 0);
  std::string rest;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    rest.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  EXPECT_EQ(rest, c.Rest);
  EXPECT_NE(ReadFile((Dir / "SCOREDAT.TLV").string()), OldScoreFile()) << "ENTER alone converts";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, WineInputAfterTheReply,
    ::testing::Values(FollowCase{"PipeLf", false, "\nafter\n", "after\n"},
                      FollowCase{"PipeCr", false, "\rafter", "after"},
                      FollowCase{"FileLf", true, "\nafter one\nafter two", "after one\nafter two"},
                      FollowCase{"FileCrLf", true, "\r\nafter\r\n", "after\r\n"}),
    [](const ::testing::TestParamInfo<FollowCase>& test) { return std::string(test.param.Name); });
// `text` with every "Player" read as `tag`: a score file told apart from its siblings.
std::string Tagged(std::string text, const std::string& tag) {
  for (std::size_t at = 0; (at = text.find("Player", at)) != std::string::npos; at += tag.size()) {
    text.replace(at, 6, tag);
  }
  return text;
}

// A Linux folder tells cases apart, as a case-sensitive NTFS folder does: with several names for
// the score file, the exact one wins, else the smallest, and only that file is converted; every
// other keeps its bytes, and nothing is left beside them.
TEST_F(WinePipeRun, OfSeveralNamesOnlyThePickedOneIsConverted) {
  const struct {
    std::vector<std::string> Names;
    std::string Picked;
  } cases[] = {
      {{"SCOREDAT.TLV", "ScoreDat.Tlv"}, "SCOREDAT.TLV"},
      {{"SCOREDAT.TLV", "ScoreDat.Tlv", "scoredat.tlv"}, "scoredat.tlv"},
      {{"ScoreDat.Tlv", "scoredat.tlv"}, "scoredat.tlv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Picked + " of " + std::to_string(c.Names.size()));
    for (const auto& entry : fs::directory_iterator(Dir)) fs::remove(entry.path());
    for (const std::string& name : c.Names)
      std::ofstream(Dir / name, std::ios::binary) << Tagged(OldScoreFile(), name);
    const std::string before = Today();
    Seen.clear();
    EXPECT_EQ(Run("\r\n"), 0);
    const std::string after = Today();
    for (const std::string& name : c.Names) {
      const std::string now = ReadFile((Dir / name).string());
      if (name == c.Picked) {
        EXPECT_TRUE(now == Tagged(NewScoreFile(before), name) ||
                    now == Tagged(NewScoreFile(after), name))
            << now;
      } else {
        EXPECT_EQ(now, Tagged(OldScoreFile(), name)) << name << " keeps its bytes";
      }
    }
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Dir)) ++count;
    EXPECT_EQ(count, c.Names.size()) << "nothing left beside them";
    EXPECT_EQ(Seen.find("Cannot"), std::string::npos) << Seen;
  }
}

// A folder named in any language, given on the command line, is entered and its file converted;
// one that is not there is named right in the complaint (UTF-8 on a pipe). So is a folder whose
// path is longer than the old limit of 260 characters.
TEST_F(WinePipeRun, FolderOperandsInAnyLanguage) {
  if (!HaveUtf8Locale())
    GTEST_SKIP() << "no " << Utf8Locale << " locale here: wine cannot take names in UTF-8";
  std::string deep =
      std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
  for (const std::string folder : {"Šport€", "naïve—dash", "Игры", "ゲーム", "x😀y", deep.c_str()}) {
    SCOPED_TRACE(folder);
    fs::create_directories(Dir / folder);
    std::ofstream(Dir / folder / "scoredat.tlv", std::ios::binary) << OldScoreFile();
    const std::string before = Today();
    Seen.clear();
    EXPECT_EQ(Run("\r\n", {folder}), 0) << Seen;
    const std::string now = ReadFile((Dir / folder / "scoredat.tlv").string());
    EXPECT_TRUE(now == NewScoreFile(before) || now == NewScoreFile(Today())) << now;
  }
  EXPECT_GT((Dir / deep).string().size(), 300u);
  Seen.clear();
  EXPECT_EQ(Run("", {"Нет"}), 2);
  EXPECT_EQ(Seen, "tolv_up: cannot enter 'Нет': No such file or directory\r\n");
}

// "/?" is the help, as with every Windows program, wherever an option may stand; after "--" it is
// a folder's name like any other.
TEST_F(WinePipeRun, SlashQuestionMarkShowsTheHelp) {
  EXPECT_EQ(Run("", {"/?"}), 0);
  EXPECT_EQ(Seen.rfind("Usage: tolv_up [DIRECTORY]\r\n", 0), 0u) << Seen;
  Seen.clear();
  EXPECT_EQ(Run("", {"game", "/?"}), 0);
  EXPECT_EQ(Seen.rfind("Usage: tolv_up [DIRECTORY]\r\n", 0), 0u) << Seen;
  Seen.clear();
  EXPECT_EQ(Run("", {"--", "/?"}), 2);
  EXPECT_EQ(Seen.rfind("tolv_up: cannot enter '/?': ", 0), 0u) << Seen;
  EXPECT_EQ(Seen.find("--help"), std::string::npos) << Seen;
  EXPECT_EQ(ReadFile((Dir / "SCOREDAT.TLV").string()), OldScoreFile());
}

// The help into a pipe or file is Windows text: every line ends in CR LF. Its exit statuses are
// those Windows gives (no signals): 255 for Ctrl-C or Ctrl-Break, 129 for a closed console
// window, 143 for logoff or shutdown.
TEST_F(WinePipeRun, HelpHasWindowsLinesAndWindowsStatuses) {
  EXPECT_EQ(Run("", {"--help"}), 0);
  ASSERT_GE(Seen.size(), 2u);
  EXPECT_EQ(Seen.substr(Seen.size() - 2), "\r\n");
  for (std::size_t at = Seen.find('\n'); at != std::string::npos; at = Seen.find('\n', at + 1))
    EXPECT_TRUE(at > 0 && Seen[at - 1] == '\r') << "a bare LF at " << at << " in\n" << Seen;
  EXPECT_EQ(Seen.find("\r\r"), std::string::npos) << Seen;
  EXPECT_EQ(Seen.find("signal"), std::string::npos) << Seen;
  for (const char* line : {"\r\n 255    ended by Ctrl-C or Ctrl-Break\r\n",
                           "\r\n 129    ended by closing the console window\r\n",
                           "\r\n 143    ended by logoff or shutdown\r\n"}) {
    EXPECT_NE(Seen.find(line), std::string::npos) << line << " in\n" << Seen;
  }
}

// A backup an earlier run left in a folder reached through a link is named by its whole path, the
// folder's name in the PC's bytes that the program writes to a pipe, a '?' for each character the
// PC has none for, however few of them it has; the run ends 1.
class WinePipeNames : public WinePipeRun, public ::testing::WithParamInterface<OutsideName> {};

TEST_P(WinePipeNames, AFolderIsNamedAsItWasTyped) {
  if (!HaveUtf8Locale())
    GTEST_SKIP() << "no " << Utf8Locale << " locale here: wine cannot take names in UTF-8";
  const OutsideName& name = GetParam();
  LayOutLeftOverBehindALink(Dir, name.Typed, OldScoreFile(), "SCOREDAT.TLV", BackupName);
  EXPECT_EQ(Run("\r\n", {"game"}), 1);
  std::string path = "Z:" + fs::canonical(Dir).string() + "/" + name.Pc + "/" + BackupName + ",";
  std::replace(path.begin(), path.end(), '/', '\\');
  EXPECT_NE(Seen.find(path), std::string::npos) << path << " in:\n" << Seen;
}

INSTANTIATE_TEST_SUITE_P(Utf8, WinePipeNames, ::testing::ValuesIn(OutsideNames()),
                         [](const ::testing::TestParamInfo<OutsideName>& test) {
                           return std::string(test.param.Label);
                         });

// Help that cannot be written (standard output on a full device) is not a success: exit status 1
// and the write error on standard error, in Windows lines, as on every system.
TEST_F(WinePipeRun, HelpToAFullDeviceFails) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no writable /dev/full on this machine";
  const int status = RunWithOutputOn(full, {"--help"});
  close(full);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Seen, "tolv_up: write error\r\n");
}

}  // namespace
