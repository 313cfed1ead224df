// The program on a terminal that a parent left non-blocking and that reads slowly: a pseudo-
// terminal whose one open file description is O_NONBLOCK, its queue filled before the program
// starts and again before the reply is typed, read by a reader that stalls, then trickles, then
// reads. Every byte must arrive (the same stream as a run read at once), and the terminal must be
// left as it was: its whole height as the scroll region, automatic margins on, default colours,
// the cursor shown, the operator's screen back (on the alternate screen's terminals) and the
// farewell below it. Replayed through the terminal model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/score_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/spawn.h"
#include "tests/terminal/terminal_model.h"

namespace {

struct SlowCase {
  const char* Term;
  int Lines;
};

// The glyphs of row `r` of the model, without the blanks at its end.
std::string RowText(const termmodel::Terminal& t, int r) {
  std::string text;
  for (const auto& cell : t.Cells[r]) text += cell.Glyph;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// What the operator's terminal showed before the run: a line per row.
std::string OperatorScreen(int lines) {
  std::string text;
  for (int r = 1; r < lines; ++r) text += "operator's row " + std::to_string(r) + "\n";
  return text + "$ ";
}

// True when the model shows the prompt waiting for the reply.
bool AtPrompt(const termmodel::Terminal& t) {
  return t.Lines >= 14 && RowText(t, 13) == "abort:" && t.Row == 13 && t.Column == 7;
}

struct Outcome {
  std::string Bytes;  // every byte read from the terminal, the operator's screen first
  int Exit = -1;
  bool Converted = false;
};

// Writes NUL bytes to the terminal until its queue is full (`fd` non-blocking): a reader that
// has stopped reading with the queue full.
void FillQueue(int fd) {
  const std::string nuls(256, '\0');
  while (write(fd, nuls.data(), nuls.size()) > 0) {
  }
}

class SlowReader : public ::testing::TestWithParam<SlowCase> {
 protected:
  // One run; `slow`: the terminal non-blocking, full at the start and before the reply, read
  // after a stall and a trickle each time.
  Outcome Run(bool slow, int signalAtPrompt = 0) {
    Outcome out;
    const auto dir = testsupport::NewScratchFolder("tolv_slow_");
    if (dir.empty()) return out;
    testsupport::WriteFile((dir / "scoredat.tlv").string(), testsupport::OldScoreFile());
    winsize size{};
    size.ws_row = static_cast<unsigned short>(GetParam().Lines);
    size.ws_col = 80;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return out;
    if (slow) fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
    const std::string screen = OperatorScreen(GetParam().Lines);
    [[maybe_unused]] ssize_t w = write(slave, screen.data(), screen.size());
    if (slow) FillQueue(slave);

    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    testsupport::SpawnSetup setup;
    setup.Program = TOLV_UP_PATH;
    setup.Folder = dir.string();
    setup.Descriptors = {slave, slave, null};
    setup.OwnTerminal = true;
    setup.NoCoreFile = true;
    setup.Environment = {std::string("TERM=") + GetParam().Term, "LC_ALL=C.UTF-8"};
    const pid_t child = testsupport::Spawn(setup);
    close(null);

    termmodel::Terminal t;
    t.Reset(GetParam().Lines, 80, " ");
    t.LineFeedReturns = true;
    char buffer[4096];
    // Reads what is there (at most `most` bytes); false when nothing came within `waitMs`.
    auto take = [&](std::size_t most, int waitMs) {
      pollfd in{master, POLLIN, 0};
      if (poll(&in, 1, waitMs) <= 0 || (in.revents & POLLIN) == 0) return false;
      const ssize_t n = read(master, buffer, std::min(most, sizeof buffer));
      if (n <= 0) return false;
      out.Bytes.append(buffer, static_cast<std::size_t>(n));
      t.Feed(std::string(buffer, static_cast<std::size_t>(n)));
      return true;
    };
    // A reader that stalls, then takes a few bytes at a time, then reads all there is.
    auto slowly = [&]() {
      usleep(300000);
      for (int k = 0; k < 200; ++k) {
        take(96, 0);
        usleep(1000);
      }
    };
    if (slow) slowly();
    bool replied = false;
    int status = 0;
    for (int idle = 0; idle < 300;) {
      if (take(sizeof buffer, 50)) {
        idle = 0;
        continue;
      }
      if (!replied && AtPrompt(t)) {
        replied = true;
        if (slow) FillQueue(slave);
        if (signalAtPrompt != 0) {
          kill(child, signalAtPrompt);
        } else {
          [[maybe_unused]] ssize_t r = write(master, "\r", 1);
        }
        if (slow) slowly();
        continue;
      }
      if (waitpid(child, &status, WNOHANG) == child) {
        while (take(sizeof buffer, 100)) {
        }
        out.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      ++idle;
    }
    if (out.Exit < 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    close(master);
    close(slave);
    out.Converted =
        testsupport::IsConverted(testsupport::ReadFile((dir / "scoredat.tlv").string()));
    std::filesystem::remove_all(dir);
    return out;
  }

  // The bytes of a run replayed through the terminal model: it is left as it was before the run
  // (the operator's screen, on a terminal with an alternate screen), its whole height the scroll
  // region, automatic margins on, default colours, the cursor shown; with the farewell below the
  // operator's cursor where `farewell`.
  void ExpectLeftAsFound(const std::string& bytes, bool farewell) {
    const SlowCase& c = GetParam();
    termmodel::Terminal before;
    before.Reset(c.Lines, 80, " ");
    before.LineFeedReturns = true;
    before.Feed(OperatorScreen(c.Lines));
    termmodel::Terminal after;
    after.Reset(c.Lines, 80, " ");
    after.LineFeedReturns = true;
    after.Feed(bytes);
    EXPECT_TRUE(after.Unknown.empty()) << after.Unknown.front();
    EXPECT_FALSE(after.OnAlternate);
    EXPECT_EQ(after.Top, 0) << "scroll region left set";
    EXPECT_EQ(after.Bottom, c.Lines - 1) << "scroll region left set";
    EXPECT_TRUE(after.Margins) << "automatic margins left off";
    EXPECT_TRUE(after.CursorShown);
    EXPECT_EQ(after.Pen.Foreground, -1);
    EXPECT_EQ(after.Pen.Background, -1);
    // The farewell below the operator's cursor (after the shell's prompt) or below the last frame.
    int row = -1;
    for (int r = 0; r < c.Lines; ++r) {
      if (RowText(after, r) == "Thank you for using TOLVANE!") row = r;
    }
    if (farewell) {
      ASSERT_GE(row, 0) << "no farewell";
      EXPECT_EQ(after.Row, row + 1) << "the shell goes on below the farewell";
    } else {
      EXPECT_EQ(row, -1) << "a farewell after a crash";
    }
    if (std::string(c.Term) != "linux") {
      // The operator's screen as it was, scrolled up by the farewell's lines where it had to be.
      const int scrolled = static_cast<int>(after.Scrolls - before.Scrolls);
      const int last = farewell ? row - 1 : c.Lines;
      for (int r = 0; r + scrolled < last && r < c.Lines; ++r)
        EXPECT_EQ(RowText(after, r), RowText(before, r + scrolled)) << "row " << r + 1;
    }
  }
};

// The bytes without the NUL bytes that filled the queue.
std::string WithoutNuls(std::string bytes) {
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
  return bytes;
}

TEST_P(SlowReader, EverythingArrivesAndTheTerminalIsLeftAsFound) {
  const Outcome fast = Run(false);
  ASSERT_EQ(fast.Exit, 0) << "the run read at once";
  const Outcome slow = Run(true);
  ASSERT_EQ(slow.Exit, 0);
  EXPECT_TRUE(slow.Converted) << "ENTER at the prompt converts";
  EXPECT_GT(slow.Bytes.size(), WithoutNuls(slow.Bytes).size() + 8000) << "the queue was filled";
  EXPECT_TRUE(WithoutNuls(slow.Bytes) == fast.Bytes)
      << "the slow reader got " << WithoutNuls(slow.Bytes).size() << " bytes, a quick one "
      << fast.Bytes.size();

  ExpectLeftAsFound(slow.Bytes, true);
}

// A crash while the terminal's queue is full (at the prompt): the handler's way out waits for the
// reader too, and arrives whole before the program dies of the signal.
TEST_P(SlowReader, TheCrashPathWaitsForTheTerminal) {
  const Outcome crashed = Run(true, SIGSEGV);
  ASSERT_EQ(crashed.Exit, 128 + SIGSEGV);
  EXPECT_FALSE(crashed.Converted);
  ExpectLeftAsFound(crashed.Bytes, false);
}

INSTANTIATE_TEST_SUITE_P(Terminals, SlowReader,
                         ::testing::Values(SlowCase{"xterm-256color", 25},
                                           SlowCase{"xterm-256color", 40}, SlowCase{"linux", 25},
                                           SlowCase{"linux", 40}),
                         [](const ::testing::TestParamInfo<SlowCase>& param) {
                           std::string name = param.param.Term;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name + "_" + std::to_string(param.param.Lines) + "_rows";
                         });

}  // namespace
