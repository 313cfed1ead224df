// The pane of the end-to-end terminal tests (on tmux_pane.h's server): the program run by a shell
// script in a scratch folder (or an interactive shell that the test types into), what the pane
// shows read back, and what the run left (exit code, the terminal's modes before and after).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_screens.h"
#include "tests/support/spawn.h"
#include "tests/support/tmux_capture.h"
#include "tests/support/tmux_pane.h"

#if !defined(TOLV_UP_PATH) || !defined(TOLV_LAUNCH_PATH)
#error "TOLV_UP_PATH names the program under test, TOLV_LAUNCH_PATH the launcher"
#endif

namespace pane {

using testsupport::HaveTmux;
using testsupport::IsConverted;
using testsupport::OldScoreFile;
using testsupport::Output;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::SplitLines;

// True when `path` exists.
inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The shell that runs the scripts: dash where it is installed (a shell that sets no terminal modes
// of its own, so that what the program leaves behind is what the test sees), else sh.
inline std::string ScriptShell() {
  return access("/bin/dash", X_OK) == 0 ? "/bin/dash" : "/bin/sh";
}

// How a pane runs the program.
struct PaneSetup {
  std::string Term = "tmux-256color";  // the tmux server's default-terminal (TERM in the pane)
  int Columns = 80, Rows = 25;
  int History = 0;          // lines the pane keeps above its screen
  std::string Environment;  // shell lines run first in both scripts (export TERM=vt100, ...)
  std::string Before;       // shell lines run just before the program (ulimit -f 0, ...)
  std::string Command;      // what the launcher runs; the program itself when empty
  std::string After;        // shell lines run once the run is written down (exec dash -i, ...)
};

// One tmux server with one pane, running `go` (below) in a scratch folder.
class Pane : public testsupport::TmuxPane {
 public:
  explicit Pane(const PaneSetup& setup)
      : TmuxPane(testsupport::TmuxTerminal{setup.Term, setup.Columns, setup.Rows, setup.History}) {
    // The operator's screen before the run: two lines of output, then the program, then what
    // the tests read back: exit code and the terminal's modes before and after.
    const std::string command = setup.Command.empty() ? Quote(TOLV_UP_PATH) : setup.Command;
    std::ofstream(Dir + "/go") << "#!" << ScriptShell() << "\n"
                               << "export LC_ALL=C.UTF-8\n"
                               << setup.Environment << "\n"
                               << "printf 'line one\\nline two\\n'\n"
                               << setup.Before << "\n"
                               << "stty -g > before.txt\n"
                               // Not a shell: a shell would report a program killed by a signal.
                               << Quote(TOLV_LAUNCH_PATH) << " " << command << "\n"
                               << "stty -g > after.txt\n"
                               << "mv rc.tmp rc.txt\n"
                               << setup.After << "\n";
    chmod((Dir + "/go").c_str(), 0755);
    // An interactive shell with job control, for the tests that type the commands themselves.
    std::ofstream(Dir + "/shell") << "#!/bin/sh\n"
                                  << "export LC_ALL=C.UTF-8 PS1='$ '\n"
                                  << "unset ENV\n"
                                  << setup.Environment << "\n"
                                  << "exec " << ScriptShell() << " -i\n";
    chmod((Dir + "/shell").c_str(), 0755);
  }

  // Starts the pane and the run (or `command` in its place); files a test needs go into Dir first.
  void Start(const std::string& command = "./go; exec sleep 100000") { TmuxPane::Start(command); }
  // Starts the pane on an interactive shell in Dir, waiting at its prompt. tmux runs the command
  // through the user's SHELL, and dash (a useradd account's /bin/sh) does not exec a lone command
  // as bash does: exec makes the interactive shell the pane's own process, whose children
  // ChildOfShell looks for, whatever SHELL is.
  void StartShell() {
    Start("exec ./shell");
    WaitFor([&] { return Line(1) == "$"; });
  }

  // Polls until the run is over and its exit code and modes are written down.
  bool WaitForEnd(double seconds = 30) const {
    return WaitFor([&] { return FileExists(Dir + "/rc.txt"); }, seconds);
  }
  // Puts an old-layout score file in the pane's folder; ScoreFile reads back what is there.
  void PutScoreFile() const {
    std::ofstream(Dir + "/scoredat.tlv", std::ios::binary) << OldScoreFile();
  }
  std::string ScoreFile() const { return ReadFile(Dir + "/scoredat.tlv"); }
  // What the run left: its exit code, its process id, the modes before and after it.
  int ExitCode() const { return std::atoi(ReadFile(Dir + "/rc.txt").c_str()); }
  pid_t ProgramPid() const {
    return static_cast<pid_t>(std::atol(ReadFile(Dir + "/pid.txt").c_str()));
  }
  std::string Modes(const char* file) const { return ReadFile(Dir + "/" + file); }

  // The pane's terminal modes now, read from outside.
  bool TerminalModes(termios& modes) const {
    const int fd =
        open(Format("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool got = tcgetattr(fd, &modes) == 0;
    close(fd);
    return got;
  }

  // The process that the pane's shell runs as `name`, or 0.
  pid_t ChildOfShell(const std::string& name) const {
    const std::string shell = Format("#{pane_pid}");
    pid_t found = 0;
    DIR* d = opendir("/proc");
    while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
      const std::string stat = ReadFile(std::string("/proc/") + e->d_name + "/stat");
      const std::size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream fields(stat.substr(close + 2));
      char state;
      long parent = 0;
      fields >> state >> parent;
      if (std::to_string(parent) == shell && stat.substr(open + 1, close - open - 1) == name)
        found = atoi(e->d_name);
    }
    if (d != nullptr) closedir(d);
    return found;
  }
};

using testsupport::ProcessState;

// What the pane holds after a run by `go`: the operator's lines, then `below`, then nothing; the
// main screen, the cursor shown below them, the modes as before the run.
inline void ExpectOperatorScreen(const Pane& pane, const std::vector<std::string>& below) {
  std::vector<std::string> expected = {"line one", "line two"};
  expected.insert(expected.end(), below.begin(), below.end());
  std::vector<std::string> lines = pane.Lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0") << "the alternate screen is left";
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1") << "the cursor is visible";
  EXPECT_EQ(pane.Format("#{cursor_x},#{cursor_y}"), "0," + std::to_string(2 + below.size()));
  EXPECT_EQ(pane.Modes("after.txt"), pane.Modes("before.txt")) << "stty -g after the run";
}

// Skips the test where tmux is missing.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux())
      GTEST_SKIP() << "tmux is not installed: the program is not tested in a terminal";
  }
};

}  // namespace pane
