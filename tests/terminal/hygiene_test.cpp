// The program in a terminal as an unlucky or hostile operator meets it: signals from outside, job
// control, terminal types with padding in their strings, Ctrl-J at the prompt, terminals without a
// usable entry, keys typed before the start, keys pasted past the reply, Ctrl-C during the alert. Each case runs in a tmux
// server of its own, run by dash, which sets no terminal modes of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/pane.h"
#include "tests/support/terminal_modes.h"

namespace {

using pane::Pane;
using pane::PaneSetup;
using testsupport::SameModes;

// The instruction rows the prompt screen shows, for checking that it is drawn whole.
const char* const PromptRow2 = "Thank you for taking the time to update TOLVANE.";
const char* const PromptRow13 =
    "Press ENTER to continue with the installation process or any other key to";
const char* const AbortMessage =
    "Operation aborted.  Now returning to our regularly scheduled programming...";

// A signal by its name; the real-time ones are known only when the program runs.
struct SignalCase {
  const char* Name;
  int (*Number)();
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.Name; }

class EndingSignals : public pane::TmuxTest, public ::testing::WithParamInterface<SignalCase> {};

// Every signal whose default action ends the process ends the run with 128 + n and gives the
// terminal back: the main screen as before the run, the cursor shown, `stty -g` as before, nothing
// printed. The crash signals among them get the same from the last-chance restore in the crash
// handler, then die of their signal.
TEST_P(EndingSignals, LeaveTheTerminalAsFound) {
  const int sig = GetParam().Number();
  Pane pane(PaneSetup{});
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt()) << pane.Tmux("capture-pane -p");
  pane.Literal("ab");
  ASSERT_TRUE(pane.WaitForLine(14, "abort: ab"));
  ASSERT_EQ(kill(pane.ProgramPid(), sig), 0);
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 128 + sig);
  pane::ExpectOperatorScreen(pane, {});
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignals,
    ::testing::Values(
        SignalCase{"SIGTERM", [] { return SIGTERM; }}, SignalCase{"SIGHUP", [] { return SIGHUP; }},
        SignalCase{"SIGQUIT", [] { return SIGQUIT; }},
        SignalCase{"SIGSEGV", [] { return SIGSEGV; }},
        SignalCase{"SIGABRT", [] { return SIGABRT; }},
        SignalCase{"SIGUSR1", [] { return SIGUSR1; }},
        SignalCase{"SIGUSR2", [] { return SIGUSR2; }},
        SignalCase{"SIGALRM", [] { return SIGALRM; }},
        SignalCase{"SIGVTALRM", [] { return SIGVTALRM; }},
        SignalCase{"SIGPROF", [] { return SIGPROF; }},
        SignalCase{"SIGXCPU", [] { return SIGXCPU; }}, SignalCase{"SIGIO", [] { return SIGIO; }},
        SignalCase{"SIGPWR", [] { return SIGPWR; }},
        SignalCase{"SIGSTKFLT", [] { return SIGSTKFLT; }},
        SignalCase{"SIGRTMIN", [] { return static_cast<int>(SIGRTMIN); }},
        SignalCase{"SIGRTMAX", [] { return static_cast<int>(SIGRTMAX); }},
        SignalCase{"SIGSYS", [] { return SIGSYS; }}, SignalCase{"SIGTRAP", [] { return SIGTRAP; }}),
    [](const ::testing::TestParamInfo<SignalCase>& test) { return std::string(test.param.Name); });

// How a run is brought to its end.
struct Ending {
  const char* Name;
  int Signal;        // sent from outside; 0: keys
  const char* Keys;  // typed at the prompt (tmux key names)
  int Code;
};
void PrintTo(const Ending& c, std::ostream* out) { *out << c.Name; }

class Padding : public pane::TmuxTest, public ::testing::WithParamInterface<Ending> {};

// TERM=vt100 has padding in its cursor motion and attribute strings (cup ends in $<5>, sgr0 in
// $<2>): every string goes through tputs, on the normal way out, the crash handler's and the stop
// handler's alike, so no padding text is left on the screen.
TEST_P(Padding, NoPaddingTextReachesTheScreen) {
  const Ending& c = GetParam();
  PaneSetup setup;
  setup.Environment = "export TERM=vt100";
  Pane pane(setup);
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt()) << pane.Tmux("capture-pane -p");
  if (c.Signal == SIGTSTP) {
    // Run by a script, the program's process group is orphaned: a stop from outside gives the
    // terminal back and takes it again at once, and the prompt is drawn anew.
    ASSERT_EQ(kill(pane.ProgramPid(), SIGTSTP), 0);
    ASSERT_TRUE(pane.WaitForPrompt());
  } else if (c.Signal != 0) {
    ASSERT_EQ(kill(pane.ProgramPid(), c.Signal), 0);
  }
  if (*c.Keys != '\0') pane.Keys(c.Keys);
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), c.Code);
  for (const std::string& line : pane.Lines())
    EXPECT_EQ(line.find("$<"), std::string::npos) << line;
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
  EXPECT_EQ(pane.Modes("after.txt"), pane.Modes("before.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Vt100, Padding,
    ::testing::Values(Ending{"Enter", 0, "Enter", 0}, Ending{"CtrlC", 0, "C-c", 255},
                      Ending{"Sigterm", SIGTERM, "", 143}, Ending{"Crash", SIGSEGV, "", 139},
                      Ending{"StopThenEnter", SIGTSTP, "Enter", 0}),
    [](const ::testing::TestParamInfo<Ending>& test) { return std::string(test.param.Name); });

// A stop of the program run from an interactive shell with job control.
struct StopCase {
  const char* Name;
  int Signal;               // SIGTSTP from outside, or SIGSTOP, which the program cannot see
  const char* Environment;  // the terminal type
  bool AltScreen;           // the terminal type has an alternate screen
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.Name; }

class JobControl : public pane::TmuxTest, public ::testing::WithParamInterface<StopCase> {};

// Stopped and brought back with fg: SIGTSTP gives the terminal back while the program is stopped
// (main screen, cursor, modes); after either stop, fg brings the whole prompt screen back in raw
// mode and the reply still works; at the end the terminal is as before.
TEST_P(JobControl, StopAndFgBringThePromptBack) {
  const StopCase& c = GetParam();
  PaneSetup setup;
  setup.Environment = c.Environment;
  Pane pane(setup);
  pane.PutScoreFile();
  pane.StartShell();
  termios before{};
  ASSERT_TRUE(pane.TerminalModes(before));
  pane.Literal(pane::Quote(TOLV_UP_PATH));
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForPrompt()) << pane.Tmux("capture-pane -p");
  const pid_t program = pane.ChildOfShell("tolv_up");
  ASSERT_GT(program, 0);

  ASSERT_EQ(kill(program, c.Signal), 0);
  ASSERT_TRUE(pane.WaitFor([&] { return pane::ProcessState(program) == 'T'; }));
  termios stopped{};
  ASSERT_TRUE(pane.TerminalModes(stopped));
  if (c.Signal == SIGTSTP) {
    EXPECT_TRUE(pane.WaitFor([&] { return pane.Format("#{alternate_on}") == "0"; }))
        << "the main screen is back";
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
    EXPECT_TRUE(SameModes(stopped, before)) << "the modes as found while the program is stopped";
    pane.Literal("fg");
    pane.Keys("Enter");
  } else {
    // Nothing gave the terminal back: raw mode takes Enter as CR, so the shell gets its line end
    // from Ctrl-J.
    EXPECT_FALSE(SameModes(stopped, before));
    pane.Literal("fg");
    pane.Keys("C-j");
  }

  ASSERT_TRUE(pane.WaitForPrompt()) << pane.Tmux("capture-pane -p");
  EXPECT_EQ(pane.Line(2), PromptRow2);
  EXPECT_EQ(pane.Line(13), PromptRow13);
  for (int row = 15; row <= 25; ++row)
    EXPECT_EQ(pane.Line(row), "") << "row " << row << ": the frame is drawn whole";
  EXPECT_EQ(pane.Format("#{alternate_on}"), c.AltScreen ? "1" : "0");
  termios resumed{};
  ASSERT_TRUE(pane.TerminalModes(resumed));
  EXPECT_EQ(resumed.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw mode again";
  pane.Literal("ab");
  ASSERT_TRUE(pane.WaitForLine(14, "abort: ab")) << "the key shows once, echoed by the program";
  pane.Keys("BSpace BSpace");
  ASSERT_TRUE(pane.WaitForLine(14, "abort:"));
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor([&] { return pane::ProcessState(program) == '?'; }, 30));

  ASSERT_TRUE(pane.WaitForAnyLine("Thank you for using TOLVANE!")) << pane.Tmux("capture-pane -p");
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  termios after{};
  ASSERT_TRUE(pane.TerminalModes(after));
  EXPECT_TRUE(SameModes(after, before)) << "the modes as found at the end";
  EXPECT_TRUE(pane::IsConverted(pane.ScoreFile()));
  pane.Literal("echo rc=$?");
  pane.Keys("Enter");
  EXPECT_TRUE(pane.WaitForAnyLine("rc=0"));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, JobControl,
    ::testing::Values(StopCase{"TstpAlternateScreen", SIGTSTP, "", true},
                      StopCase{"TstpMainScreenWithPadding", SIGTSTP, "export TERM=vt100", false},
                      StopCase{"StopAlternateScreen", SIGSTOP, "", true},
                      StopCase{"StopMainScreenWithPadding", SIGSTOP, "export TERM=vt100", false}),
    [](const ::testing::TestParamInfo<StopCase>& test) { return std::string(test.param.Name); });

class StreamJobControl : public pane::TmuxTest, public ::testing::WithParamInterface<StopCase> {};

// The stream device on a terminal, stopped from outside and brought back with fg: while it is
// stopped the terminal has its modes as found; after fg its own modes are on again (no echo, no
// signal keys, no flow control), the prompt takes keys, and at the end the modes are as found.
TEST_P(StreamJobControl, StopAndFgKeepTheRunGoing) {
  const StopCase& c = GetParam();
  PaneSetup setup;
  setup.Environment = c.Environment;
  setup.History = 2000;
  Pane pane(setup);
  pane.PutScoreFile();
  pane.StartShell();
  termios before{};
  ASSERT_TRUE(pane.TerminalModes(before));
  pane.Literal(pane::Quote(TOLV_UP_PATH));
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForAnyLine("abort:")) << pane.Tmux("capture-pane -p");
  const pid_t program = pane.ChildOfShell("tolv_up");
  ASSERT_GT(program, 0);
  termios running{};
  ASSERT_TRUE(pane.TerminalModes(running));
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(running.c_iflag & (IXON | IXOFF), 0u);

  ASSERT_EQ(kill(program, c.Signal), 0);
  ASSERT_TRUE(pane.WaitFor([&] { return pane::ProcessState(program) == 'T'; }));
  termios stopped{};
  ASSERT_TRUE(pane.TerminalModes(stopped));
  if (c.Signal == SIGTSTP) {
    EXPECT_TRUE(SameModes(stopped, before)) << "the modes as found while the program is stopped";
  }
  pane.Literal("fg");
  // Without line editing the shell gets its line end from Ctrl-J.
  pane.Keys(c.Signal == SIGTSTP ? "Enter" : "C-j");
  ASSERT_TRUE(pane.WaitFor([&] { return pane::ProcessState(program) != 'T'; }));
  ASSERT_TRUE(pane.WaitFor([&] {
    termios now{};
    return pane.TerminalModes(now) && SameModes(now, running);
  })) << "the run's modes again";
  // The teletype goes on where the shell's lines left it: the echo stands on a line of its own.
  pane.Literal("b");
  ASSERT_TRUE(pane.WaitForAnyLine("b")) << pane.Tmux("capture-pane -p -S -");
  pane.Keys("BSpace Enter");
  ASSERT_TRUE(pane.WaitFor([&] { return pane::ProcessState(program) == '?'; }, 30));
  termios after{};
  ASSERT_TRUE(pane.TerminalModes(after));
  EXPECT_TRUE(SameModes(after, before)) << "the modes as found at the end";
  EXPECT_TRUE(pane::IsConverted(pane.ScoreFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StreamJobControl,
    ::testing::Values(StopCase{"TstpDumb", SIGTSTP, "export TERM=dumb", false},
                      StopCase{"StopDumb", SIGSTOP, "export TERM=dumb", false}),
    [](const ::testing::TestParamInfo<StopCase>& test) { return std::string(test.param.Name); });

class Hygiene : public pane::TmuxTest {};

// Ctrl-J (LF) is a control key that the prompt ignores, as on a PC: the prompt still waits and
// takes more keys, and ENTER then ends an empty reply.
TEST_F(Hygiene, CtrlJLeavesThePromptWaiting) {
  Pane pane(PaneSetup{});
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForPrompt());
  pane.Keys("C-j");
  pane.Literal("x");
  ASSERT_TRUE(pane.WaitForLine(14, "abort: x")) << pane.Tmux("capture-pane -p");
  pane.Keys("BSpace");
  ASSERT_TRUE(pane.WaitForPrompt());
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_TRUE(pane::IsConverted(pane.ScoreFile())) << "the reply was empty: Ctrl-J added nothing";
}

// A terminal that the stream device serves: how the run is started there.
struct StreamCase {
  const char* Name;
  const char* Environment;
  bool ThroughCat;  // tolv_up | cat: the output is a pipe, the input the terminal
};
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.Name; }

// The setup of a pane whose run is served by the stream device on its terminal.
PaneSetup StreamSetup(const StreamCase& c) {
  PaneSetup setup;
  setup.Environment = c.Environment;
  setup.History = 2000;  // the stream's lines scroll up; the test reads them back
  // The pipeline's status is cat's: the program's own is passed on.
  if (c.ThroughCat) {
    setup.Command =
        "/bin/sh -c " + pane::Quote("{ " + pane::Quote(TOLV_UP_PATH) +
                                    "; echo $? > program.rc; } | cat; exit \"$(cat program.rc)\"");
  }
  return setup;
}

class StreamOnATerminal : public pane::TmuxTest,
                          public ::testing::WithParamInterface<StreamCase> {};

// The terminal's own echo and line editing are off for the run: each key shows once, as the
// program echoes it, the erase key erases through the program's own line editor, and the modes
// are as before at the end.
TEST_P(StreamOnATerminal, EachKeyShowsOnce) {
  Pane pane(StreamSetup(GetParam()));
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForAnyLine("abort:")) << pane.Tmux("capture-pane -p");
  pane.Literal("abx");
  pane.Keys("BSpace");
  ASSERT_TRUE(pane.WaitForAnyLine("abort: ab")) << pane.Tmux("capture-pane -p");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  const std::vector<std::string> lines = pane.Lines(true);
  int prompts = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("abort:", 0) != 0) continue;
    ++prompts;
    EXPECT_EQ(lines[i], "abort: ab");
    // The line end is the program's echo alone; the abort path's title follows at once.
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1].rfind(" TOLV_UP Version 1.0", 0), 0u) << lines[i + 1];
  }
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(pane.Modes("after.txt"), pane.Modes("before.txt"));
  EXPECT_EQ(pane.ScoreFile(), pane::OldScoreFile()) << "the reply \"ab\" aborts";
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, StreamOnATerminal,
    ::testing::Values(StreamCase{"Dumb", "export TERM=dumb", false},
                      StreamCase{"Unset", "unset TERM", false},
                      StreamCase{"Unknown", "export TERM=no-such-terminal", false},
                      StreamCase{"OutputThroughCat", "", true}),
    [](const ::testing::TestParamInfo<StreamCase>& test) { return std::string(test.param.Name); });

// Keys at the prompt of a run on the stream device, in its two setups, with no signal trapped by
// the script around it: the signal and flow-control keys are keys of the prompt, as everywhere.
struct StreamKeyCase {
  const char* Name;
  StreamCase Setup;
  const char* Keys;   // tmux send-keys arguments, sent at the prompt
  const char* Shows;  // then the prompt's line shows this, or nothing to wait for
  const char* Then;   // and these keys end the run
  int Code;
  bool Converts;
};
void PrintTo(const StreamKeyCase& c, std::ostream* out) { *out << c.Name; }

const StreamCase DumbTerminal{"Dumb", "export TERM=dumb", false};
const StreamCase ThroughCat{"OutputThroughCat", "", true};

class StreamKeys : public pane::TmuxTest, public ::testing::WithParamInterface<StreamKeyCase> {};

TEST_P(StreamKeys, AreThePromptsKeys) {
  const StreamKeyCase& c = GetParam();
  Pane pane(StreamSetup(c.Setup));
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForAnyLine("abort:")) << pane.Tmux("capture-pane -p");
  pane.Keys(c.Keys);
  if (*c.Shows != '\0') {
    ASSERT_TRUE(pane.WaitForAnyLine(c.Shows)) << pane.Tmux("capture-pane -p -S -");
  }
  if (*c.Then != '\0') pane.Keys(c.Then);
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Tmux("capture-pane -p -S -");
  EXPECT_EQ(pane.ExitCode(), c.Code);
  EXPECT_EQ(pane.Modes("after.txt"), pane.Modes("before.txt"));
  if (c.Converts) {
    EXPECT_TRUE(pane::IsConverted(pane.ScoreFile()));
  } else {
    EXPECT_EQ(pane.ScoreFile(), pane::OldScoreFile());
  }
}

// Ctrl-Z and Ctrl-\ add nothing and stop nothing: the prompt still takes "b" after them, which the
// erase key then takes away again.
INSTANTIATE_TEST_SUITE_P(
    Prompt, StreamKeys,
    ::testing::Values(
        StreamKeyCase{"CtrlSErasesDumb", DumbTerminal, "a C-s", "", "Enter", 0, true},
        StreamKeyCase{"CtrlSErasesThroughCat", ThroughCat, "a C-s", "", "Enter", 0, true},
        StreamKeyCase{"CtrlZAndQuitAreIgnoredDumb", DumbTerminal, "C-z C-\\\\ b", "abort: b",
                      "BSpace Enter", 0, true},
        StreamKeyCase{"CtrlZAndQuitAreIgnoredThroughCat", ThroughCat, "C-z C-\\\\ b", "abort: b",
                      "BSpace Enter", 0, true},
        StreamKeyCase{"CtrlCIsCtrlBreakDumb", DumbTerminal, "a C-c", "", "", 255, false},
        StreamKeyCase{"CtrlCIsCtrlBreakThroughCat", ThroughCat, "a C-c", "", "", 255, false}),
    [](const ::testing::TestParamInfo<StreamKeyCase>& test) {
      return std::string(test.param.Name);
    });

class StreamWaysOut : public pane::TmuxTest, public ::testing::WithParamInterface<Ending> {};

// Every way out of a run on the stream device puts the terminal's modes back as they were.
TEST_P(StreamWaysOut, LeaveTheModesAsFound) {
  const Ending& c = GetParam();
  Pane pane(StreamSetup(StreamCase{"Dumb", "export TERM=dumb", false}));
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(pane.WaitForAnyLine("abort:")) << pane.Tmux("capture-pane -p");
  // An orphaned process group is not stopped by SIGTSTP: the modes are given back and taken again
  // at once, and the run goes on.
  if (c.Signal != 0) {
    ASSERT_EQ(kill(pane.ProgramPid(), c.Signal), 0);
  }
  if (*c.Keys != '\0') pane.Keys(c.Keys);
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), c.Code);
  EXPECT_EQ(pane.Modes("after.txt"), pane.Modes("before.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Dumb, StreamWaysOut,
    ::testing::Values(Ending{"Enter", 0, "Enter", 0}, Ending{"CtrlC", 0, "C-c", 255},
                      Ending{"Sigterm", SIGTERM, "", 143}, Ending{"Sigusr1", SIGUSR1, "", 138},
                      Ending{"Crash", SIGSEGV, "", 139},
                      Ending{"StopThenEnter", SIGTSTP, "Enter", 0}),
    [](const ::testing::TestParamInfo<Ending>& test) { return std::string(test.param.Name); });

// A device for the cases that both the terminal device and the stream device must pass.
struct DeviceCase {
  const char* Name;
  const char* Environment;
  bool Stream;
};
void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.Name; }

// Waits for the prompt as the device shows it.
bool WaitForThePrompt(const Pane& pane, const DeviceCase& c) {
  return c.Stream ? pane.WaitForAnyLine("abort:") : pane.WaitForPrompt();
}

const auto Devices = ::testing::Values(DeviceCase{"TerminalDevice", "", false},
                                       DeviceCase{"StreamDevice", "export TERM=dumb", true});

class TypedAhead : public pane::TmuxTest, public ::testing::WithParamInterface<DeviceCase> {};

// Text pasted past the reply is not left for the shell that reads the terminal next: the shell
// runs only what is typed after the run.
TEST_P(TypedAhead, PastedTextIsNotRunByTheShell) {
  const DeviceCase& c = GetParam();
  PaneSetup setup;
  setup.Environment = c.Environment;
  setup.History = 2000;
  setup.After = "PS1='$ ' exec " + pane::ScriptShell() + " -i";
  Pane pane(setup);
  pane.PutScoreFile();
  pane.Start();
  ASSERT_TRUE(WaitForThePrompt(pane, c)) << pane.Tmux("capture-pane -p");
  pane.Keys("Enter 'touch pwned' Enter 'touch pwned2' Enter");
  ASSERT_TRUE(pane.WaitForEnd());
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_TRUE(pane::IsConverted(pane.ScoreFile()));
  // What the shell runs, it runs in order: once the marker is there, anything left before it would
  // have run too.
  pane.Literal("touch marker");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor([&] { return pane::FileExists(pane.Dir + "/marker"); }))
      << pane.Tmux("capture-pane -p");
  EXPECT_FALSE(pane::FileExists(pane.Dir + "/pwned"));
  EXPECT_FALSE(pane::FileExists(pane.Dir + "/pwned2"));
}

INSTANTIATE_TEST_SUITE_P(Devices, TypedAhead, Devices,
                         [](const ::testing::TestParamInfo<DeviceCase>& test) {
                           return std::string(test.param.Name);
                         });

// Keys typed while the shell still has the terminal, before the program starts.
struct TypedBeforeCase {
  const char* Name;
  const char* Environment;
  const char* Typed;   // tmux send-keys arguments
  std::size_t Queued;  // bytes the terminal then holds: the line and the LF it made of the CR
  bool Converts;
};
void PrintTo(const TypedBeforeCase& c, std::ostream* out) { *out << c.Name; }

class TypedBeforeTheStart : public pane::TmuxTest,
                            public ::testing::WithParamInterface<TypedBeforeCase> {};

// What was typed before the program took the terminal (cooked, where ENTER arrives as LF) counts as
// keys typed during the title do: ENTER alone converts, a reply and ENTER abort.
TEST_P(TypedBeforeTheStart, CountsAsTypedAhead) {
  const TypedBeforeCase& c = GetParam();
  PaneSetup setup;
  setup.Environment = c.Environment;
  setup.History = 2000;
  // The script waits, its terminal untouched, until the test has typed.
  setup.Before = "read ready < ready.fifo";
  Pane pane(setup);
  pane.PutScoreFile();
  ASSERT_EQ(mkfifo((pane.Dir + "/ready.fifo").c_str(), 0600), 0);
  pane.Start();
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Line(2) == "line two"; }))
      << pane.Tmux("capture-pane -p");
  pane.Keys(c.Typed);
  // The terminal holds the typed line before the program starts.
  ASSERT_TRUE(pane.WaitFor([&] {
    const int fd = open(pane.Format("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    int queued = -1;
    if (fd >= 0 && ioctl(fd, FIONREAD, &queued) != 0) queued = -1;
    if (fd >= 0) close(fd);
    return queued == static_cast<int>(c.Queued);
  }));
  std::ofstream(pane.Dir + "/ready.fifo") << "go\n";
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Tmux("capture-pane -p");
  EXPECT_EQ(pane.ExitCode(), 0);
  if (c.Converts) {
    EXPECT_TRUE(pane::IsConverted(pane.ScoreFile())) << "ENTER typed before the start was lost";
  } else {
    EXPECT_EQ(pane.ScoreFile(), pane::OldScoreFile()) << "the reply typed before was lost";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, TypedBeforeTheStart,
    ::testing::Values(
        TypedBeforeCase{"EnterConvertsOnTheTerminalDevice", "", "Enter", 1, true},
        TypedBeforeCase{"XEnterAbortsOnTheTerminalDevice", "", "x Enter", 2, false},
        TypedBeforeCase{"EnterConvertsOnTheStream", "export TERM=dumb", "Enter", 1, true},
        TypedBeforeCase{"XEnterAbortsOnTheStream", "export TERM=dumb", "x Enter", 2, false}),
    [](const ::testing::TestParamInfo<TypedBeforeCase>& test) {
      return std::string(test.param.Name);
    });

class CtrlCInTheAlert : public pane::TmuxTest, public ::testing::WithParamInterface<DeviceCase> {};

// Ctrl-C during the abort path's tone ends the run at once with 255, where the tone and the pause
// would take four seconds more.
TEST_P(CtrlCInTheAlert, EndsTheRunAtOnce) {
  const DeviceCase& c = GetParam();
  PaneSetup setup;
  setup.Environment = c.Environment;
  setup.History = 2000;
  Pane pane(setup);
  pane.Start();
  ASSERT_TRUE(WaitForThePrompt(pane, c));
  pane.Literal("x");
  pane.Keys("Enter");
  if (c.Stream) {
    ASSERT_TRUE(pane.WaitForAnyLine(AbortMessage));
  } else {
    ASSERT_TRUE(pane.WaitForLine(2, AbortMessage));
  }
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitForEnd(10));
  EXPECT_EQ(pane.ExitCode(), 255) << "the run went on after Ctrl-C";
  if (c.Stream) {
    EXPECT_EQ(pane.Modes("after.txt"), pane.Modes("before.txt"));
  } else {
    // What was written since the last screen-addressed operation follows the operator's lines.
    pane::ExpectOperatorScreen(pane, {AbortMessage, "^C"});
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, CtrlCInTheAlert, Devices,
                         [](const ::testing::TestParamInfo<DeviceCase>& test) {
                           return std::string(test.param.Name);
                         });

}  // namespace
