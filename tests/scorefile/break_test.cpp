// Ctrl-Break and stop signals while the score file is read, through the tests' own layer: the run
// ends between two reads, the file is not written, and nothing is told as if the file were at
// fault.
#include <algorithm>

#include "console/platform.h"
#include "scorefile/scorefile.h"
#include "tests/scorefile/memory_layer.h"

namespace scorefile::testing {
namespace {

// How often the console asked for a Ctrl-Break from outside, and at which call one comes.
long InterruptPolls = 0, InterruptAt = 0;
bool InterruptAtPoll(void*) { return ++InterruptPolls == InterruptAt; }
// The same for a stop signal, pending from the chosen poll on.
long StopPolls = 0, StopAt = 0;
int StopFromPoll(void*) { return ++StopPolls >= StopAt && StopAt > 0 ? 15 : 0; }

// Sixteen reads of a 128 KiB buffer and the one that finds the end; as many more for a smaller
// buffer.
constexpr long FileSize = 1 << 20;

class BreakTest : public ScoreFileTest {
 protected:
  // Converts a file of FileSize zero bytes with the seams counting, Ctrl-Break coming at poll
  // `interruptAt` and a stop signal at poll `stopAt` (0: never).
  void Convert(long interruptAt, long stopAt) {
    Folder = MemoryFolder{};
    PutFile("scoredat.tlv", std::string(FileSize, '\0'));
    RestartConsole();
    InterruptPolls = StopPolls = 0;
    InterruptAt = interruptAt;
    StopAt = stopAt;
    device.Calls.TakeInterrupt = InterruptAtPoll;
    device.Calls.PendingStop = StopFromPoll;
    console::Start(device);
    UpgradeScoreFile(Layer);
    Reads = Folder.Reads();
  }

  long Reads = 0;  // the reads of the file that were made
};

// A run with no break: one poll before each read, one before the new text is made and one just
// before the file changes.
TEST_F(BreakTest, TheConsoleIsAskedBeforeEachReadAndBeforeTheReplace) {
  Convert(0, 0);
  ExpectSilence();
  EXPECT_FALSE(console::Ended());
  EXPECT_EQ(Reads, FileSize / static_cast<long>(ReadBufferSize) + 1);
  EXPECT_EQ(InterruptPolls, Reads + 2);
  EXPECT_EQ(GetFile("scoredat.tlv").size(), 240u) << "converted: a name of 40 NUL bytes";
}

TEST_F(BreakTest, ABreakOrStopWhileReadingEndsTheRunWithTheOldFile) {
  const long reads = FileSize / static_cast<long>(ReadBufferSize) + 1;
  struct BreakCase {
    const char* Name;
    long InterruptAt, StopAt;
    console::EndKind Kind;
    int ExitCode;
    const char* Shown;  // the text written: "^C" and its line end for Ctrl-Break
  };
  const BreakCase cases[] = {
      {"Ctrl-Break before the first read", 1, 0, console::EndKind::Break, 255, "^C\r\n"},
      {"Ctrl-Break after five reads", 6, 0, console::EndKind::Break, 255, "^C\r\n"},
      {"Ctrl-Break after the last read", reads + 1, 0, console::EndKind::Break, 255, "^C\r\n"},
      {"SIGTERM after three reads", 0, 4, console::EndKind::Signal, 128 + 15, ""},
      {"SIGTERM after the last read", 0, reads + 1, console::EndKind::Signal, 128 + 15, ""},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Convert(c.InterruptAt, c.StopAt);
    EXPECT_EQ(Reads, std::min(c.InterruptAt + c.StopAt - 1, reads)) << "no read after the break";
    ASSERT_TRUE(console::Ended());
    EXPECT_EQ(console::HowItEnded().Kind, c.Kind);
    EXPECT_EQ(console::ExitCode(), c.ExitCode);
    EXPECT_EQ(device.TextLog, c.Shown) << "no message about the file";
    EXPECT_TRUE(device.Tones.empty());
    EXPECT_EQ(GetFile("scoredat.tlv"), std::string(FileSize, '\0')) << "the old file";
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  }
}

}  // namespace
}  // namespace scorefile::testing
