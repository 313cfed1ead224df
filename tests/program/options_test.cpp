// The built program's command line: --help, --version, the folder operand and the usage errors,
// through pipes and in a terminal (tmux), with the score files before and after compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/score_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/spawn.h"
#include "tests/support/tmux_capture.h"

#if !defined(TOLV_UP_PATH) || !defined(TOLV_VERSION)
#error "TOLV_UP_PATH names the program under test, TOLV_VERSION the project's version"
#endif

namespace {

namespace fs = std::filesystem;

const std::string Hint = "Try 'tolv_up --help' for more information.\n";

using testsupport::IsConverted;
using testsupport::Quote;
using testsupport::ReadFile;

std::string OldScores(const std::string& tag) { return testsupport::OldScoreFile(tag); }

// Every entry of a folder with its bytes and modification time: what "untouched" compares.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    entries[e.path().filename().string()] =
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
        (e.is_regular_file() ? ReadFile(e.path()) : std::string("<not a file>"));
  }
  return entries;
}

// What a run of the program gave.
struct Outcome {
  int Status = -1;  // exit status, or minus the signal
  std::string Out, Err;
};

// Runs the program in `cwd` with `args`, a line end waiting on standard input (so that a run
// started by mistake converts, and the test sees it), and standard output and error apart.
// `outPath`, when given, is opened as standard output instead of a pipe.
Outcome RunProgram(const fs::path& cwd, const std::vector<std::string>& args,
                   const char* outPath = nullptr) {
  Outcome result;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  // Written before the fork: the program may be gone before the parent would write.
  if (write(in[1], "\n", 1) != 1) return result;
  close(in[1]);
  const int outFile = outPath != nullptr ? open(outPath, O_WRONLY | O_CLOEXEC) : -1;
  if (outPath != nullptr && outFile < 0) return result;
  testsupport::SpawnSetup setup;
  setup.Program = TOLV_UP_PATH;
  setup.Arguments = args;
  setup.Folder = cwd.string();
  setup.Descriptors = {in[0], outFile >= 0 ? outFile : out[1], err[1]};
  const pid_t child = testsupport::Spawn(setup);
  if (outFile >= 0) close(outFile);
  if (child < 0) return result;
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Both pipes are read together, so that neither fills while the other is waited on.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&result.Out, &result.Err};
  for (int open = 2, idle = 0; open > 0 && idle < 100;) {
    const int ready = poll(fds, 2, 100);
    idle = ready == 0 ? idle + 1 : 0;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        texts[k]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) {
      kill(child, SIGKILL);  // silent for ten seconds: hung, most likely at a prompt
      close(p.fd);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

// Which folder's score file a case converts.
enum class Converts { Nothing, Here, Game };

struct ProgramCase {
  const char* Name;
  std::vector<std::string> Args;  // "{dir}" stands for the scratch folder
  int Status;
  std::string OutStart;  // what standard output begins with; "" means it stays empty
  std::string Err;       // the whole of standard error
  Converts Converted;
};

std::ostream& operator<<(std::ostream& out, const ProgramCase& c) { return out << c.Name; }

// The scratch folder holds "here", where the program starts, and "game", each with its own
// old-layout score file, and a plain file "notes".
class ProgramOptions : public ::testing::TestWithParam<ProgramCase> {
 protected:
  void SetUp() override {
    Dir = testsupport::NewScratchFolder("tolv_options_");
    ASSERT_FALSE(Dir.empty());
    fs::create_directory(Dir / "here");
    fs::create_directory(Dir / "game");
    std::ofstream(Dir / "here" / "scoredat.tlv", std::ios::binary) << OldScores("Here");
    std::ofstream(Dir / "game" / "scoredat.tlv", std::ios::binary) << OldScores("Game");
    std::ofstream(Dir / "here" / "notes") << "notes\n";
  }
  void TearDown() override { fs::remove_all(Dir); }

  fs::path Dir;
};

TEST_P(ProgramOptions, ExitStatusOutputAndFiles) {
  const ProgramCase& c = GetParam();
  std::vector<std::string> args;
  for (std::string a : c.Args) {
    if (const std::size_t at = a.find("{dir}"); at != std::string::npos)
      a.replace(at, 5, Dir.string());
    args.push_back(a);
  }
  const auto hereBefore = Snapshot(Dir / "here");
  const auto gameBefore = Snapshot(Dir / "game");

  const Outcome o = RunProgram(Dir / "here", args);

  EXPECT_EQ(o.Status, c.Status);
  EXPECT_EQ(o.Err, c.Err);
  for (const char ch : o.Err) {
    if (static_cast<unsigned char>(ch) < 0x20) {
      EXPECT_EQ(ch, '\n') << "a control byte on standard error";
    }
  }
  if (c.OutStart.empty()) {
    EXPECT_EQ(o.Out, "");
  } else {
    EXPECT_EQ(o.Out.substr(0, c.OutStart.size()), c.OutStart) << o.Out;
  }
  if (c.Converted == Converts::Nothing) {
    EXPECT_EQ(o.Out.find("TOLV_UP Version"), std::string::npos) << "a frame of the run was shown";
    EXPECT_EQ(o.Out.find('\x1b'), std::string::npos) << "a terminal sequence was sent";
  } else {
    EXPECT_NE(o.Out.find("Thank you for using TOLVANE!"), std::string::npos) << o.Out;
  }
  for (const auto& [folder, before, tag, converted] :
       {std::tuple{"here", hereBefore, "Here", c.Converted == Converts::Here},
        std::tuple{"game", gameBefore, "Game", c.Converted == Converts::Game}}) {
    SCOPED_TRACE(folder);
    auto after = Snapshot(Dir / folder);
    if (converted) {
      EXPECT_TRUE(IsConverted(ReadFile(Dir / folder / "scoredat.tlv"), tag));
      after.erase("scoredat.tlv");
      auto expected = before;
      expected.erase("scoredat.tlv");
      EXPECT_EQ(after, expected) << "only the score file changes";
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

const std::string Title = " TOLV_UP Version 1.0 ";
const std::string Usage = "Usage: tolv_up [DIRECTORY]\n";
const std::string Version = std::string("tolv_up ") + TOLV_VERSION + "\nCopyright (C) ";

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramOptions,
    ::testing::Values(
        ProgramCase{"NoArgumentsConvertsTheCurrentFolder", {}, 0, Title, "", Converts::Here},
        ProgramCase{"Help", {"--help"}, 0, Usage, "", Converts::Nothing},
        ProgramCase{"HelpWithAFolder", {"../game", "--help"}, 0, Usage, "", Converts::Nothing},
        ProgramCase{"Version", {"--version"}, 0, Version, "", Converts::Nothing},
        ProgramCase{"RelativeFolder", {"../game"}, 0, Title, "", Converts::Game},
        ProgramCase{"AbsoluteFolder", {"{dir}/game"}, 0, Title, "", Converts::Game},
        ProgramCase{"FolderAfterDoubleDash", {"--", "../game"}, 0, Title, "", Converts::Game},
        ProgramCase{"MissingFolder",
                    {"../missing"},
                    2,
                    "",
                    "tolv_up: cannot enter '../missing': No such file or directory\n",
                    Converts::Nothing},
        ProgramCase{"FileAsFolder",
                    {"notes"},
                    2,
                    "",
                    "tolv_up: cannot enter 'notes': Not a directory\n",
                    Converts::Nothing},
        ProgramCase{"UnknownLongOption",
                    {"--bogus"},
                    2,
                    "",
                    "tolv_up: unrecognized option '--bogus'\n" + Hint,
                    Converts::Nothing},
        ProgramCase{"UnknownShortOption",
                    {"-h"},
                    2,
                    "",
                    "tolv_up: invalid option -- 'h'\n" + Hint,
                    Converts::Nothing},
        ProgramCase{"UnknownOptionWithAFolder",
                    {"../game", "--bogus"},
                    2,
                    "",
                    "tolv_up: unrecognized option '--bogus'\n" + Hint,
                    Converts::Nothing},
        ProgramCase{"TwoOperands",
                    {"../game", "."},
                    2,
                    "",
                    "tolv_up: extra operand '.'\n" + Hint,
                    Converts::Nothing},
        // Escape, a line end and a byte that is no UTF-8 reach the terminal escaped.
        ProgramCase{"FolderWithControlBytes",
                    {"x\033[31mRED\nfake: line\xFF"},
                    2,
                    "",
                    "tolv_up: cannot enter 'x'$'\\033''[31mRED'$'\\n''fake: line'$'\\377': No such "
                    "file or directory\n",
                    Converts::Nothing},
        ProgramCase{"OperandWithControlBytes",
                    {"../game", "\033]0;title\a"},
                    2,
                    "",
                    "tolv_up: extra operand $'\\033'']0;title'$'\\a'\n" + Hint,
                    Converts::Nothing},
        ProgramCase{"OptionWithControlBytes",
                    {"--\033[2J"},
                    2,
                    "",
                    "tolv_up: unrecognized option '--'$'\\033''[2J'\n" + Hint,
                    Converts::Nothing},
        ProgramCase{"DoubleDashMakesHelpAnOperand",
                    {"--", "--help"},
                    2,
                    "",
                    "tolv_up: cannot enter '--help': No such file or directory\n",
                    Converts::Nothing}),
    [](const ::testing::TestParamInfo<ProgramCase>& test) { return std::string(test.param.Name); });

// The help as Linux gives it: LF line ends, every line within 79 columns, and the exit statuses
// of runs that signals end last; "/?" is a folder's name here, not the help.
TEST(ProgramOptionsOutput, HelpEndsWithTheSignalsStatusesWithinSeventyNineColumns) {
  const Outcome o = RunProgram(fs::temp_directory_path(), {"--help"});
  EXPECT_EQ(o.Status, 0);
  EXPECT_EQ(o.Out.find('\r'), std::string::npos);
  std::istringstream lines(o.Out);
  for (std::string row; std::getline(lines, row);) EXPECT_LE(row.size(), 79u) << row;
  const std::string statuses = " 255    ended by Ctrl-C\n 128+N  ended by signal N\n";
  ASSERT_GE(o.Out.size(), statuses.size());
  EXPECT_EQ(o.Out.substr(o.Out.size() - statuses.size()), statuses) << o.Out;
  const Outcome slash = RunProgram(fs::temp_directory_path(), {"/?"});
  EXPECT_EQ(slash.Status, 2);
  EXPECT_EQ(slash.Err, "tolv_up: cannot enter '/?': No such file or directory\n");
}

// Help that cannot be written is not a success: the exit status says so, and standard error why.
TEST(ProgramOptionsOutput, HelpToAFullDeviceFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full on this machine";
  const Outcome o = RunProgram(fs::temp_directory_path(), {"--help"}, "/dev/full");
  EXPECT_EQ(o.Status, 1);
  EXPECT_EQ(o.Err, "tolv_up: write error: No space left on device\n");
}

struct TerminalCase {
  const char* Name;
  const char* Arg;
  int Status;
  std::vector<std::string> Rows;  // the pane's first rows
};

std::ostream& operator<<(std::ostream& out, const TerminalCase& c) { return out << c.Name; }

class TerminalOptions : public ::testing::TestWithParam<TerminalCase> {};

// In a terminal, the answer is printed on the terminal's own screen as a line-mode tool prints:
// no alternate screen, no full-screen frame, and the terminal's modes as they were.
TEST_P(TerminalOptions, PrintsOnTheMainScreenAndLeavesTheModes) {
  const TerminalCase& c = GetParam();
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const fs::path dir = testsupport::NewScratchFolder("tolv_options_tmux_");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "scoredat.tlv", std::ios::binary) << OldScores("Here");
  std::ofstream(dir / "go") << "#!/bin/sh\n"
                            << "stty -g > before.txt\n"
                            << Quote(TOLV_UP_PATH) << " " << c.Arg << "\n"
                            << "echo $? > rc.tmp\n"
                            << "stty -g > after.txt\n"
                            << "mv rc.tmp rc.txt\n";
  fs::permissions(dir / "go", fs::perms::owner_all);
  const std::string tmux = "tmux -S " + Quote((dir / "tmux.sock").string()) + " ";
  ASSERT_EQ(std::system((tmux + "-f /dev/null new-session -d -x 80 -y 25 -c " +
                         Quote(dir.string()) + " './go; exec sleep 100000'")
                            .c_str()),
            0);
  // The program has no reason to wait for anything; fifteen seconds mean it did.
  bool ended = false;
  for (int k = 0; k < 750 && !(ended = fs::exists(dir / "rc.txt")); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto capture = [&](const std::string& args) { return testsupport::Output(tmux + args); };
  const std::string screen = capture("capture-pane -p");
  const std::string alternate = capture("display -p '#{alternate_on}'");
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  EXPECT_TRUE(ended) << screen;
  if (ended) {
    EXPECT_EQ(std::atoi(ReadFile(dir / "rc.txt").c_str()), c.Status);
    EXPECT_EQ(ReadFile(dir / "after.txt"), ReadFile(dir / "before.txt"));
    EXPECT_EQ(alternate, "0\n");
    std::istringstream lines(screen);
    for (const std::string& expected : c.Rows) {
      std::string row;
      std::getline(lines, row);
      EXPECT_EQ(row, expected);
    }
  }
  EXPECT_EQ(ReadFile(dir / "scoredat.tlv"), OldScores("Here"));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Program, TerminalOptions,
    ::testing::Values(TerminalCase{"Help", "--help", 0, {"Usage: tolv_up [DIRECTORY]"}},
                      TerminalCase{
                          "Version", "--version", 0, {std::string("tolv_up ") + TOLV_VERSION}},
                      TerminalCase{"UnknownOption",
                                   "--bogus",
                                   2,
                                   {"tolv_up: unrecognized option '--bogus'",
                                    "Try 'tolv_up --help' for more information."}}),
    [](const ::testing::TestParamInfo<TerminalCase>& test) {
      return std::string(test.param.Name);
    });

}  // namespace
