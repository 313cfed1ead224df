// The built program with standard input and output on pipes: ENTER converts, anything else or
// the end of the input aborts, and signals end it with their exit codes. Each case is a test of
// its own, so that ctest runs them side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/huge_file.h"
#include "tests/support/made_locales.h"
#include "tests/support/outside_names.h"
#include "tests/support/score_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/spawn.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;

std::string OldScores() { return testsupport::OldScoreFile(); }

// Public, so that the cases of a table can make the folder ready and act during the run.
class PipeRun : public ::testing::Test {
 public:
  void SetUp() override {
    Dir = testsupport::NewScratchFolder("tolv_pipe_");
    ASSERT_FALSE(Dir.empty());
    std::ofstream(Dir / "scoredat.tlv", std::ios::binary) << OldScores();
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Starts the program in Dir with pipes on standard input and output (standard error too), under
  // a file size limit of FileLimit bytes when that is not negative, and with Preload's library
  // loaded first when it is set.
  void Spawn() {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    testsupport::SpawnSetup setup;
    setup.Program = TOLV_UP_PATH;
    setup.Folder = Folder.empty() ? Dir.string() : Folder.string();
    setup.Descriptors = {in[0], out[1], out[1]};
    setup.FileLimit = FileLimit;
    setup.Environment = Environment;
    if (Preload != nullptr) {
      // The sanitizer's runtime then comes second, which it allows when told.
      setup.Environment.push_back(std::string("LD_PRELOAD=") + Preload);
      setup.Environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    }
    Child = testsupport::Spawn(setup);
    ASSERT_GE(Child, 0);
    close(in[0]);
    close(out[1]);
    Input = in[1];
    Output = out[0];
  }

  // Reads the output until `text` has appeared, or it ends, or ten seconds pass.
  bool WaitFor(const std::string& text) {
    for (int waited = 0; Seen.find(text) == std::string::npos;) {
      pollfd p{Output, POLLIN, 0};
      if (poll(&p, 1, 100) == 0) {
        if (++waited > 100) return false;
        continue;
      }
      char buf[4096];
      const ssize_t n = read(Output, buf, sizeof buf);
      if (n <= 0) return false;
      Seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Closes the input after `bytes`, reads all output, and returns the exit status.
  int Finish(const std::string& bytes, bool closeInput = true) {
    if (!bytes.empty()) {
      EXPECT_EQ(write(Input, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    if (closeInput) {
      close(Input);
      Input = -1;
    }
    WaitFor(std::string(1, '\0'));  // reads to the end
    int status = 0;
    EXPECT_EQ(waitpid(Child, &status, 0), Child);
    if (Input >= 0) close(Input);
    close(Output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  fs::path Dir;
  fs::path Folder;                       // where the program runs; Dir where empty
  std::vector<std::string> Environment;  // NAME=value, over the test's own
  long FileLimit = -1;
  const char* Preload = nullptr;
  pid_t Child = -1;
  int Input = -1, Output = -1;
  std::string Seen;
};

TEST_F(PipeRun, EnterAloneConverts) {
  Spawn();
  EXPECT_EQ(Finish("\n"), 0);
  const std::string converted = ReadFile(Dir / "scoredat.tlv");
  EXPECT_NE(converted.find("Player 1\r\n"), std::string::npos);
  EXPECT_EQ(std::count(converted.begin(), converted.end(), '\n'), 40);
  EXPECT_NE(Seen.find("abort: \r\n"), std::string::npos);
  EXPECT_EQ(Seen.find("Operation aborted."), std::string::npos);
  const std::string farewell = "\r\nThank you for using TOLVANE!\r\n";
  ASSERT_GE(Seen.size(), farewell.size());
  EXPECT_EQ(Seen.substr(Seen.size() - farewell.size()), farewell);
}

// A reply and what the run does with it.
struct ReplyCase {
  const char* Name;
  std::string Input;  // all of standard input
};

std::ostream& operator<<(std::ostream& out, const ReplyCase& c) { return out << c.Name; }

class PipeReplies : public PipeRun, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(PipeReplies, AnyReplyOrTheEndOfInputAborts) {
  Spawn();
  EXPECT_EQ(Finish(GetParam().Input), 0);
  EXPECT_EQ(ReadFile(Dir / "scoredat.tlv"), OldScores());
  EXPECT_NE(
      Seen.find("Operation aborted.  Now returning to our regularly scheduled programming...\r\n"),
      std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, PipeReplies,
    ::testing::Values(ReplyCase{"Text", "no\n"}, ReplyCase{"BlankThenCrLf", " \r\n"},
                      ReplyCase{"NoInput", ""}, ReplyCase{"LineWithoutEnd", "half a line"}),
    [](const ::testing::TestParamInfo<ReplyCase>& test) { return std::string(test.param.Name); });

// What a shell script gives the program as its input, and what the script's next reader finds.
struct FollowCase {
  const char* Name;
  bool FromFile;       // standard input is a file (sought over), else a pipe (read bytewise)
  std::string Script;  // run by sh in Dir; $TOLV is the program
  std::string Input;   // all of the script's standard input
  std::string Output;  // what the script writes on standard output
  bool Converts;       // the reply was ENTER alone
};

std::ostream& operator<<(std::ostream& out, const FollowCase& c) { return out << c.Name; }

class InputAfterTheReply : public PipeRun, public ::testing::WithParamInterface<FollowCase> {
 protected:
  // Runs `script` with sh in Dir, $TOLV naming the program, on `input` through a pipe or a file;
  // what the script writes on standard output.
  std::string RunScript(const std::string& script, const std::string& input, bool fromFile) {
    std::ofstream(Dir / "script.sh", std::ios::binary) << script << "\n";
    std::ofstream(Dir / "input.txt", std::ios::binary) << input;
    const std::string run =
        "cd '" + Dir.string() + "' && export TOLV='" + TOLV_UP_PATH + "' && " +
        (fromFile ? "sh ./script.sh < input.txt" : "cat input.txt | sh ./script.sh");
    FILE* out = popen(run.c_str(), "r");
    if (out == nullptr) return "(popen failed)";
    std::string all;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) all.append(buf, n);
    EXPECT_EQ(pclose(out), 0);
    return all;
  }
};

// The reply is the first line of the input and no more: whatever follows its line end (CR, LF or
// CR LF) is still there for the command that reads the input next.
TEST_P(InputAfterTheReply, IsLeftForTheNextReader) {
  const FollowCase& c = GetParam();
  EXPECT_EQ(RunScript(c.Script, c.Input, c.FromFile), c.Output);
  const std::string scores = ReadFile(Dir / "scoredat.tlv");
  if (c.Converts) {
    EXPECT_EQ(scores.rfind("Player 1\r\n", 0), 0u);
    EXPECT_EQ(std::count(scores.begin(), scores.end(), '\n'), 40) << "the new layout";
  } else {
    EXPECT_EQ(scores, OldScores());
  }
}

const std::string LongReply(600, 'x');

INSTANTIATE_TEST_SUITE_P(
    Scripts, InputAfterTheReply,
    ::testing::Values(
        FollowCase{"PipeLf", false, "$TOLV >/dev/null; cat", "\nafter one\r\nafter two",
                   "after one\r\nafter two", true},
        FollowCase{"PipeCrLf", false, "$TOLV >/dev/null; cat", "\r\nafter\n", "after\n", true},
        FollowCase{"PipeCrAlone", false, "$TOLV >/dev/null; cat", "\rafter\n", "after\n", true},
        FollowCase{"PipeCrThenCr", false, "$TOLV >/dev/null; cat", "\r\rafter", "\rafter", true},
        FollowCase{"FileLf", true, "$TOLV >/dev/null; cat", "\nafter one\nafter two\n",
                   "after one\nafter two\n", true},
        FollowCase{"FileCrLf", true, "$TOLV >/dev/null; cat", "\r\nafter\r\n", "after\r\n", true},
        FollowCase{"FileCrAlone", true, "$TOLV >/dev/null; cat", "\rafter", "after", true},
        FollowCase{"FileLongReplyCrLfPastTheFirstBlock", true, "$TOLV >/dev/null; cat",
                   LongReply + "\r\nafter", "after", false},
        FollowCase{"PipeScriptRunsOn", false, "bash", "$TOLV >/dev/null\n\necho step-2-ran\n",
                   "step-2-ran\n", true},
        FollowCase{"FileScriptRunsOn", true, "bash", "$TOLV >/dev/null\n\necho step-2-ran\n",
                   "step-2-ran\n", true},
        // The second run finds the input at its end: the LF of the first reply's CR LF went with
        // it, and the second folder keeps its old file ("100" on line 2); a second line converts it
        // (a date of 10 characters on line 2).
        FollowCase{"PipeSecondRunGetsNoLineFromTheFirst", false,
                   "mkdir b && cp scoredat.tlv b/ && $TOLV >/dev/null; $TOLV b >/dev/null; sed -n "
                   "2p b/scoredat.tlv | wc -c",
                   "\r\n", "5\n", true},
        FollowCase{"PipeSecondRunGetsTheSecondLine", false,
                   "mkdir b && cp scoredat.tlv b/ && $TOLV >/dev/null; $TOLV b >/dev/null; sed -n "
                   "2p b/scoredat.tlv | wc -c",
                   "\r\n\r\n", "12\n", true}),
    [](const ::testing::TestParamInfo<FollowCase>& test) { return std::string(test.param.Name); });

// A signal at the prompt, the exit code it leaves and the output's last bytes.
struct SignalCase {
  const char* Name;
  int Signal;
  int ExitCode;
  std::string Tail;
};

std::ostream& operator<<(std::ostream& out, const SignalCase& c) { return out << c.Name; }

class PipeSignals : public PipeRun, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(PipeSignals, SignalsAtThePromptEndTheRun) {
  const SignalCase& c = GetParam();
  Spawn();
  ASSERT_TRUE(WaitFor("abort: "));
  kill(Child, c.Signal);
  EXPECT_EQ(Finish("", false), c.ExitCode);
  ASSERT_GE(Seen.size(), c.Tail.size());
  EXPECT_EQ(Seen.substr(Seen.size() - c.Tail.size()), c.Tail);
  EXPECT_EQ(ReadFile(Dir / "scoredat.tlv"), OldScores());
}

INSTANTIATE_TEST_SUITE_P(Pipes, PipeSignals,
                         ::testing::Values(SignalCase{"Sigint", SIGINT, 255, "abort: ^C\r\n"},
                                           SignalCase{"Sigterm", SIGTERM, 143, "abort: "},
                                           SignalCase{"Sighup", SIGHUP, 129, "abort: "}),
                         [](const ::testing::TestParamInfo<SignalCase>& test) {
                           return std::string(test.param.Name);
                         });

class PipeHugeFile : public PipeRun, public ::testing::WithParamInterface<SignalCase> {};

// Ctrl-C (SIGINT through a pipe) or SIGTERM while a 4 GiB sparse score file is being read: the
// run ends between two reads, with the old file and the exit status the
// signal calls for.
TEST_P(PipeHugeFile, ASignalWhileAHugeFileIsReadEndsTheRunWithTheOldFile) {
  const SignalCase& c = GetParam();
  const std::string file = Dir / "scoredat.tlv";
  struct stat before;
  if (!hugefile::MakeSparseFile(file, before))
    GTEST_SKIP() << "the file system here makes no sparse files";
  Spawn();
  ASSERT_TRUE(WaitFor("abort: "));
  ASSERT_EQ(write(Input, "\n", 1), 1);
  // Until the program is well into the file, or half a minute has passed.
  const auto start = std::chrono::steady_clock::now();
  while (hugefile::BytesRead(Child) < hugefile::WellInto &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    usleep(1000);
  }
  ASSERT_GE(hugefile::BytesRead(Child), hugefile::WellInto)
      << "the program did not start reading the file";
  ASSERT_LT(hugefile::BytesRead(Child), hugefile::Size)
      << "the file was read to its end before the signal";
  ASSERT_EQ(kill(Child, c.Signal), 0);
  // A run that ignored the signal ends with another status (or not at all: ten seconds is a hang).
  int status = 0;
  const auto signalled = std::chrono::steady_clock::now();
  while (waitpid(Child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - signalled > std::chrono::seconds(10)) {
      kill(Child, SIGKILL);
      waitpid(Child, &status, 0);
      FAIL() << "the run did not end after the signal";
    }
    usleep(1000);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.ExitCode);
  WaitFor(std::string(1, '\0'));  // the rest of the output
  close(Input);
  close(Output);
  ASSERT_GE(Seen.size(), c.Tail.size());
  EXPECT_EQ(Seen.substr(Seen.size() - c.Tail.size()), c.Tail);
  EXPECT_TRUE(hugefile::Untouched(file, before)) << "the old file, not written";
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1)
      << "nothing beside it";
}

// After ENTER the line end is written, so "^C" stands on a line of its own.
INSTANTIATE_TEST_SUITE_P(Pipes, PipeHugeFile,
                         ::testing::Values(SignalCase{"Sigint", SIGINT, 255, "^C\r\n"},
                                           SignalCase{"Sigterm", SIGTERM, 143, "abort: \r\n"}),
                         [](const ::testing::TestParamInfo<SignalCase>& test) {
                           return std::string(test.param.Name);
                         });

// One outcome of a run that went through, as a script sees it: how the folder is made ready, what
// happens while the file is read, the exit status, a line the output holds, and the score file
// afterwards.
struct OutcomeCase {
  const char* Name;
  void (*Prepare)(PipeRun& run);
  std::string Input;
  void (*WhileReading)(PipeRun& run);  // nullptr: nothing
  int Status;
  std::string Shows;
  std::string After;  // the score file's bytes afterwards; "(none)" for no file, "converted" for
                      // the new layout of OldScores, "" to leave unchecked
};

std::ostream& operator<<(std::ostream& out, const OutcomeCase& c) { return out << c.Name; }

class PipeOutcomes : public PipeRun, public ::testing::WithParamInterface<OutcomeCase> {};

// What the score file holds when it stands in for another run's file in the tests below.
const std::string Stranger = "someone else's text\r\n";
// A sparse file that takes a while to read: after the first 64 MiB the test still has the rest,
// some 200 ms cold, to put another file under the name. Larger would only make the run longer.
constexpr off_t LongToRead = off_t{256} << 20;

// The old scores and forty entries more: longer than the new file, so that rewriting it in place
// needs no room beyond its own.
std::string LongOldScores() {
  std::string text = OldScores();
  for (int k = 11; k <= 50; ++k) text += "Extra " + std::to_string(k) + "\r\n1\r\n2\r\n";
  return text;
}

TEST_P(PipeOutcomes, TheExitStatusTellsTheOutcome) {
  const OutcomeCase& c = GetParam();
  if (c.Prepare != nullptr) c.Prepare(*this);
  if (IsSkipped()) return;
  Spawn();
  if (c.WhileReading != nullptr) {
    ASSERT_TRUE(WaitFor("abort: "));
    ASSERT_EQ(write(Input, c.Input.data(), c.Input.size()), static_cast<ssize_t>(c.Input.size()));
    c.WhileReading(*this);
    EXPECT_EQ(Finish(""), c.Status) << Seen;
  } else {
    EXPECT_EQ(Finish(c.Input), c.Status) << Seen;
  }
  EXPECT_NE(Seen.find(c.Shows), std::string::npos) << Seen;
  const fs::path file = Dir / "scoredat.tlv";
  if (c.After == "(none)") {
    EXPECT_FALSE(fs::exists(file));
  } else if (c.After == "converted") {
    const std::string converted = ReadFile(file);
    EXPECT_EQ(converted.rfind("Player 1\r\n", 0), 0u) << converted;
    EXPECT_EQ(std::count(converted.begin(), converted.end(), '\n'), 40) << converted;
  } else if (!c.After.empty()) {
    EXPECT_EQ(ReadFile(file), c.After);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, PipeOutcomes,
    ::testing::Values(
        OutcomeCase{"Converted", nullptr, "\n", nullptr, 0, "\r\nThank you for using TOLVANE!\r\n",
                    "converted"},
        OutcomeCase{"Aborted", nullptr, "no\n", nullptr, 0, "Operation aborted.", OldScores()},
        OutcomeCase{"Missing", [](PipeRun& run) { fs::remove(run.Dir / "scoredat.tlv"); }, "\n",
                    nullptr, 0,
                    "Cannot open SCOREDAT.TLV.  I am assuming there is none present and will\r\n",
                    "(none)"},
        OutcomeCase{"AlreadyUpdated",
                    [](PipeRun& run) {
                      std::ofstream(run.Dir / "scoredat.tlv", std::ios::binary)
                          << "P1\r\n03/05/2026\r\n1\r\n2\r\n";
                    },
                    "\n", nullptr, 0, "SCOREDAT.TLV has already been updated!",
                    "P1\r\n03/05/2026\r\n1\r\n2\r\n"},
        // A folder under the file's name is there but is no file that can be read.
        OutcomeCase{"CannotRead",
                    [](PipeRun& run) {
                      fs::remove(run.Dir / "scoredat.tlv");
                      fs::create_directory(run.Dir / "scoredat.tlv");
                    },
                    "\n", nullptr, 1, "Cannot read SCOREDAT.TLV: ", ""},
        // No byte of the new file may be written (ulimit -f 0).
        OutcomeCase{"CannotWrite", [](PipeRun& run) { run.FileLimit = 0; }, "\n", nullptr, 1,
                    "Cannot write SCOREDAT.TLV.  The old file has been kept unchanged.\r\n",
                    OldScores()},
        // Another file is put under the name while a huge one is being read.
        OutcomeCase{"Changed",
                    [](PipeRun& run) {
                      struct stat made;
                      if (!hugefile::MakeSparseFile(run.Dir / "scoredat.tlv", made, LongToRead)) {
                        GTEST_SKIP() << "the file system here makes no sparse files";
                      }
                    },
                    "\n",
                    [](PipeRun& run) {
                      const auto start = std::chrono::steady_clock::now();
                      while (hugefile::BytesRead(run.Child) < hugefile::WellInto &&
                             std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
                        usleep(1000);
                      }
                      ASSERT_GE(hugefile::BytesRead(run.Child), hugefile::WellInto)
                          << "the reading did not start";
                      ASSERT_LT(hugefile::BytesRead(run.Child), LongToRead)
                          << "read to its end too soon";
                      std::ofstream(run.Dir / "other", std::ios::binary) << Stranger;
                      fs::rename(run.Dir / "other", run.Dir / "scoredat.tlv");
                    },
                    1, "SCOREDAT.TLV changed while it was being converted\r\n", Stranger},
        // A file with a second name is rewritten in place; a disk that fails every flush fails
        // that rewrite once its text is in.
        OutcomeCase{"PartWay",
                    [](PipeRun& run) {
                      std::ofstream(run.Dir / "scoredat.tlv", std::ios::binary) << LongOldScores();
                      fs::create_hard_link(run.Dir / "scoredat.tlv", run.Dir / "second-name");
                      run.Preload = TOLV_FAILING_FLUSH;
                    },
                    "\n", nullptr, 3,
                    "Writing SCOREDAT.TLV failed part way.  Check the file before the game\r\n",
                    ""}),
    [](const ::testing::TestParamInfo<OutcomeCase>& test) { return std::string(test.param.Name); });

// A copy an earlier run left in a folder reached through a link is named by its whole path: the
// folder's name as it was typed, in the locale's UTF-8, a '?' for each character the PC has no
// glyph for (as on every other device); the run ends 1.
class PipeNames : public PipeRun, public ::testing::WithParamInterface<testsupport::OutsideName> {};

TEST_P(PipeNames, AFolderIsNamedAsItWasTyped) {
  const testsupport::OutsideName& name = GetParam();
  Folder = testsupport::LayOutLeftOverBehindALink(Dir, name.Typed, OldScores(), "scoredat.tlv",
                                                  testsupport::LeftOverName);
  Environment = {"LC_ALL=C.UTF-8"};
  Spawn();
  EXPECT_EQ(Finish("\n"), 1);
  const std::string path =
      fs::canonical(Dir).string() + "/" + name.Shown + "/" + testsupport::LeftOverName + ",";
  EXPECT_NE(Seen.find(path), std::string::npos) << path << " in:\n" << Seen;
}

INSTANTIATE_TEST_SUITE_P(Utf8, PipeNames, ::testing::ValuesIn(testsupport::OutsideNames()),
                         [](const ::testing::TestParamInfo<testsupport::OutsideName>& test) {
                           return std::string(test.param.Label);
                         });

// The same in the locales a machine may have set: none, a single-byte set (made for the test
// where the machine has none of its own), and UTF-8 with control characters in a name, which
// must not move, erase or colour anything.
struct LocaleNameCase {
  const char* Name;
  const char* Source;   // the locale source localedef makes it from, or nullptr
  const char* Charmap;  // its character set, or the locale itself where Source is nullptr
  const char* Typed;    // the folder's name in the locale's encoding
  const char* Shown;    // what comes out
};
void PrintTo(const LocaleNameCase& c, std::ostream* out) { *out << c.Name; }

class PipeLocaleNames : public PipeRun, public ::testing::WithParamInterface<LocaleNameCase> {};

TEST_P(PipeLocaleNames, AFolderIsNamedInTheLocalesEncoding) {
  const LocaleNameCase& c = GetParam();
  if (c.Source == nullptr) {
    Environment = {std::string("LC_ALL=") + c.Charmap};
  } else {
    const fs::path locales = Dir / "locales";
    fs::create_directory(locales);
    if (!testsupport::MakeLocale(locales, c.Source, c.Charmap, "tolv_test"))
      GTEST_SKIP() << "localedef cannot make " << c.Source << " in " << c.Charmap
                   << " here (the package locales)";
    Environment = {"LOCPATH=" + locales.string(), "LC_ALL=tolv_test"};
  }
  Folder = testsupport::LayOutLeftOverBehindALink(Dir, c.Typed, OldScores(), "scoredat.tlv",
                                                  testsupport::LeftOverName);
  Spawn();
  EXPECT_EQ(Finish("\n"), 1);
  const std::string path =
      fs::canonical(Dir).string() + "/" + c.Shown + "/" + testsupport::LeftOverName + ",";
  EXPECT_NE(Seen.find(path), std::string::npos) << path << " in:\n" << Seen;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, PipeLocaleNames,
    ::testing::Values(
        LocaleNameCase{"NoLanguageSet", nullptr, "C", "wé", "w??"},
        LocaleNameCase{"ControlCharacters", nullptr, "C.UTF-8", "a\tb\x1b[1mc", "a?b?[1mc"},
        LocaleNameCase{"Latin1", "fr_FR", "ISO-8859-1", "w\xe9_\xf1_\xc3", "w\xe9_\xf1_?"},
        LocaleNameCase{"Greek", "el_GR", "ISO-8859-7", "\xd9\xf0_\xc1", "\xd9\xf0_?"}),
    [](const ::testing::TestParamInfo<LocaleNameCase>& test) {
      return std::string(test.param.Name);
    });

}  // namespace
