// The program with its output on a pseudo-terminal, every byte it sends read back and replayed
// through the terminal model: the reply from a pipe while the screen is drawn on the terminal, as
// a script's `printf '\n' | tolv_up DIR` typed at a terminal runs it, and the names of files shown
// as the operator typed them, in the terminal's encoding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/made_locales.h"
#include "tests/support/outside_names.h"
#include "tests/support/score_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/terminal/terminal_model.h"

namespace {

namespace fs = std::filesystem;

// The glyphs of row `r` of the model, without the blanks at its end.
std::string RowText(const termmodel::Terminal& t, int r) {
  std::string text;
  for (const auto& cell : t.Cells[r]) text += cell.Glyph;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// True when the model shows the prompt waiting for the reply.
bool AtPrompt(const termmodel::Terminal& t) {
  return RowText(t, 13) == "abort:" && t.Row == 13 && t.Column == 7;
}

// How many of `bytes` make whole escape sequences and characters: all but a sequence or a UTF-8
// character cut off at the end.
std::size_t WholeUnits(const std::string& bytes) {
  const std::size_t escape = bytes.rfind('\x1b');
  if (escape != std::string::npos) {
    bool whole = escape + 2 <= bytes.size();
    if (whole && bytes[escape + 1] == '[') {
      whole = false;
      for (std::size_t k = escape + 2; k < bytes.size() && !whole; ++k)
        whole = bytes[k] >= 0x40 && bytes[k] <= 0x7E;
    } else if (whole && (bytes[escape + 1] == '(' || bytes[escape + 1] == ')')) {
      whole = escape + 3 <= bytes.size();
    }
    if (!whole) return escape;
  }
  std::size_t lead = bytes.size();
  while (lead > 0 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0 || static_cast<unsigned char>(bytes[lead - 1]) < 0xC0) return bytes.size();
  const unsigned char b = static_cast<unsigned char>(bytes[lead - 1]);
  const std::size_t length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return bytes.size() - (lead - 1) < length ? lead - 1 : bytes.size();
}

// How a run is started: its folder, its environment, and where its reply comes from.
struct PtySetup {
  fs::path Folder;
  std::vector<std::string> Environment;  // NAME=value, over TERM=xterm-256color
  std::optional<std::string> Piped;      // standard input: a pipe holding this, then its end
  std::string Typed = "\r";              // else the terminal, where this is typed at the prompt
  std::string Watch;                     // a text looked for on the terminal's rows meanwhile
};

struct PtyOutcome {
  std::string Bytes;  // everything the program sent to the terminal
  termmodel::Terminal Screen;
  bool SawWatched = false;  // a row showed PtySetup::Watch at some time
  int Exit = -1;
};

// One run with standard output and error on a new 80 x 25 pseudo-terminal that is its
// controlling terminal.
PtyOutcome RunOnPty(const PtySetup& setup) {
  PtyOutcome out;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return out;
  int piped[2] = {-1, -1};
  if (setup.Piped && pipe(piped) != 0) return out;
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(setup.Piped ? piped[0] : slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (chdir(setup.Folder.c_str()) != 0) _exit(120);
    setenv("TERM", "xterm-256color", 1);
    for (const std::string& e : setup.Environment) putenv(const_cast<char*>(e.c_str()));
    execl(TOLV_UP_PATH, "tolv_up", static_cast<char*>(nullptr));
    _exit(121);
  }
  close(slave);
  if (setup.Piped) {
    close(piped[0]);
    [[maybe_unused]] ssize_t w = write(piped[1], setup.Piped->data(), setup.Piped->size());
    close(piped[1]);
  }
  out.Screen.Reset(25, 80, " ");
  out.Screen.LineFeedReturns = true;
  // The model takes whole sequences and characters: the end of a read that cuts one waits for
  // the next read.
  std::string pending;
  auto feed = [&](const char* bytes, std::size_t count) {
    pending.append(bytes, count);
    const std::size_t whole = WholeUnits(pending);
    out.Screen.Feed(pending.substr(0, whole));
    pending.erase(0, whole);
  };
  // Looked at while the program waits: its frame is whole then.
  auto look = [&] {
    for (int r = 0; r < 25 && !setup.Watch.empty() && !out.SawWatched; ++r)
      out.SawWatched = RowText(out.Screen, r).find(setup.Watch) != std::string::npos;
  };
  bool typed = setup.Piped.has_value();
  bool ended = false;
  const auto start = std::chrono::steady_clock::now();
  char buffer[4096];
  while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, 100) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      // EIO: every descriptor of the terminal's other side is closed, the program's too.
      ended = n <= 0;
      if (!ended) {
        out.Bytes.append(buffer, static_cast<std::size_t>(n));
        feed(buffer, static_cast<std::size_t>(n));
      }
      continue;
    }
    look();
    if (!typed && AtPrompt(out.Screen)) {
      typed = true;
      [[maybe_unused]] ssize_t w = write(master, setup.Typed.data(), setup.Typed.size());
    }
  }
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (ended) out.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(master);
  return out;
}

class OnAPty : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::NewScratchFolder("tolv_pty_");
    ASSERT_FALSE(Dir.empty());
  }
  void TearDown() override { fs::remove_all(Dir); }

  std::string ScoreFile() const { return testsupport::ReadFile((Dir / "scoredat.tlv").string()); }

  fs::path Dir;
};

std::size_t LineFeeds(const std::string& bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// A reply from a pipe while the output is a terminal: the screen is drawn there as when ENTER is
// typed at the terminal, frame by frame (never the stream's lines of banner text), with no more
// line feeds; and the reply is read by the stream's rules: an empty line converts, a typed one
// aborts, an input that ends without a line end is no confirmation.
TEST_F(OnAPty, APipedReplyIsReadWhileTheScreenIsDrawnOnTheTerminal) {
  // The runs whose reply is typed at the terminal, ENTER and an abort, to count against.
  PtySetup setup;
  setup.Folder = Dir;
  setup.Environment = {"LC_ALL=C.UTF-8"};
  std::size_t typedLineFeeds[2] = {};
  for (const bool converts : {false, true}) {
    testsupport::WriteFile((Dir / "scoredat.tlv").string(), testsupport::OldScoreFile());
    setup.Typed = converts ? "\r" : "x\r";
    const PtyOutcome typed = RunOnPty(setup);
    ASSERT_EQ(typed.Exit, 0);
    ASSERT_EQ(testsupport::IsConverted(ScoreFile()), converts) << setup.Typed;
    typedLineFeeds[converts] = LineFeeds(typed.Bytes);
  }

  struct Case {
    const char* Name;
    std::string Reply;
    bool Converts;
  };
  const std::vector<Case> cases = {
      {"an empty line", "\n", true},
      {"an empty line ended by CR LF", "\r\n", true},
      {"a typed line", "x\n", false},
      {"an input that ends at once", "", false},
      {"an input that ends without a line end", "yes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::WriteFile((Dir / "scoredat.tlv").string(), testsupport::OldScoreFile());
    setup.Piped = c.Reply;
    const PtyOutcome piped = RunOnPty(setup);
    EXPECT_EQ(piped.Exit, 0);
    EXPECT_NE(piped.Bytes.find("\x1b[?1049h"), std::string::npos)
        << "drawn on the alternate screen";
    EXPECT_TRUE(piped.Screen.Unknown.empty()) << piped.Screen.Unknown.front();
    EXPECT_FALSE(piped.Screen.OnAlternate) << "the terminal given back";
    EXPECT_LE(LineFeeds(piped.Bytes), typedLineFeeds[c.Converts]);
    EXPECT_EQ(piped.Bytes.find(" Velmorix  Velmoorix  Velmoorix\r\n"), std::string::npos)
        << "the banner written as lines of text";
    EXPECT_EQ(testsupport::IsConverted(ScoreFile()), c.Converts);
    bool farewell = false;
    for (int r = 0; r < 25; ++r)
      farewell = farewell || RowText(piped.Screen, r) == "Thank you for using TOLVANE!";
    EXPECT_TRUE(farewell) << "the farewell below the operator's cursor";
  }
}

// A copy an earlier run left in a folder reached through a link is named by its whole path, on
// the screen as the operator typed it, a '?' for each character the PC has no glyph for; a name
// with no glyph twice in a row (which the terminal may be told to repeat) is in the bytes sent as
// it is.
class PtyNames : public OnAPty, public ::testing::WithParamInterface<testsupport::OutsideName> {};

TEST_P(PtyNames, AFolderIsNamedAsItWasTypedOnAUtf8Terminal) {
  const testsupport::OutsideName& name = GetParam();
  const fs::path game = testsupport::LayOutLeftOverBehindALink(
      Dir, name.Typed, testsupport::OldScoreFile(), "scoredat.tlv", testsupport::LeftOverName);
  const std::string path =
      fs::canonical(Dir).string() + "/" + name.Shown + "/" + testsupport::LeftOverName + ",";
  PtySetup setup;
  setup.Folder = game;
  setup.Environment = {"LC_ALL=C.UTF-8"};
  setup.Watch = path;
  const PtyOutcome run = RunOnPty(setup);
  EXPECT_EQ(run.Exit, 1);
  EXPECT_TRUE(run.SawWatched) << path;
  const std::string shown = name.Shown;
  if (std::adjacent_find(shown.begin(), shown.end()) == shown.end()) {
    EXPECT_NE(run.Bytes.find(shown), std::string::npos) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(Utf8, PtyNames, ::testing::ValuesIn(testsupport::OutsideNames()),
                         [](const ::testing::TestParamInfo<testsupport::OutsideName>& test) {
                           return std::string(test.param.Label);
                         });

// On a terminal in a single-byte set the glyphs that the set has are sent in it; where the
// machine has no such locale, one is made for the test.
TEST_F(OnAPty, AFolderIsNamedAsItWasTypedOnALatin1Terminal) {
  const fs::path locales = Dir / "locales";
  fs::create_directory(locales);
  if (!testsupport::MakeLocale(locales, "fr_FR", "ISO-8859-1", "tolv_test"))
    GTEST_SKIP() << "localedef cannot make fr_FR in ISO-8859-1 here (the package locales)";
  const fs::path game = testsupport::LayOutLeftOverBehindALink(
      Dir, "w\xe9_\xf1", testsupport::OldScoreFile(), "scoredat.tlv", testsupport::LeftOverName);
  PtySetup setup;
  setup.Folder = game;
  setup.Environment = {"LOCPATH=" + locales.string(), "LC_ALL=tolv_test"};
  const PtyOutcome run = RunOnPty(setup);
  EXPECT_EQ(run.Exit, 1);
  const std::string path =
      fs::canonical(Dir).string() + "/w\xe9_\xf1/" + testsupport::LeftOverName + ",";
  EXPECT_NE(run.Bytes.find(path), std::string::npos) << path;
}

}  // namespace
