// Real SIGINT and SIGTERM through the POSIX platform's handlers at each call of the Linux file
// layer from the flush of the new text to the rename: the old file stays unless the rename was
// already under way; and a signal while the rewrite in place fails part way, which still tells
// the operator that the file needs a look.
#include <fcntl.h>
#include <signal.h>

#include "console/platform.h"
#include "posix/platform.h"
#include "posix/signals.h"
#include "scorefile/scorefile.h"
#include "tests/linux/linux_layer_test.h"

namespace scorefile::testing {
namespace {

// In a child: the signal to raise, at which file call counted from the first flush, and the calls
// made since that flush.
int SignalToRaise = 0;
long RaiseAt = 0;
bool Flushed = false;
std::vector<std::string> CallsSinceFlush;

// The file calls between the flush and the rename, each raising the signal when its turn comes,
// before it runs.
void Arrive(const char* call) {
  if (!Flushed) return;
  if (static_cast<long>(CallsSinceFlush.size()) == RaiseAt) raise(SignalToRaise);
  CallsSinceFlush.push_back(call);
}
int SignalFlush(int fd) {
  Flushed = true;
  Arrive("flush");
  return fsync(fd);
}
int SignalClose(int fd) {
  Arrive("close");
  return close(fd);
}
int SignalStatus(int fd, struct stat* status) {
  Arrive("status");
  return fstat(fd, status);
}
int SignalStatusAt(int folder, const char* name, struct stat* status, int flags) {
  Arrive("status at");
  return fstatat(folder, name, status, flags);
}
void SignalBeforeLastCheck() { Arrive("before the last check"); }
int SignalRename(int fromFolder, const char* from, int toFolder, const char* to) {
  Arrive("rename");
  return renameat(fromFolder, from, toFolder, to);
}

// What one run in a child came to.
struct SignalRun {
  int Status = -1;               // the child's exit code
  bool Raised = false;           // the signal was raised at all
  bool AtRename = false;         // ... at the rename itself or after it (the folder's flush)
  int ExitCode = 0;              // the run's exit code once the closing sequence asks the console
  std::array<char, 64> Shown{};  // the start of what was written on the console
  std::array<char, 32> Call{};   // the call at which the signal came
};

TEST_F(LinuxLayerTest, ASignalFromTheFlushToTheRenameKeepsTheOldFile) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const int expectedCode = signal == SIGINT ? 255 : 128 + signal;
    int beforeRename = 0, atRename = 0;
    for (long at = 0;; ++at) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " at call " + std::to_string(at + 1) +
                   " since the flush");
      for (const std::string& name : Entries()) fs::remove(name);
      PutFile("scoredat.tlv", OldText);
      RestartConsole();
      int channel[2];
      ASSERT_EQ(pipe(channel), 0);
      const int status = InChild(nullptr, [&] {
        close(channel[0]);
        posix::signals::Install();
        device.Calls.TakeInterrupt = [](void*) { return posix::signals::TakeInterrupt(); };
        device.Calls.PendingStop = [](void*) { return posix::signals::PendingStop(); };
        console::Start(device);
        SignalToRaise = signal;
        RaiseAt = at;
        Calls.Flush = SignalFlush;
        Calls.Close = SignalClose;
        Calls.Status = SignalStatus;
        Calls.StatusAt = SignalStatusAt;
        Calls.BeforeLastCheck = SignalBeforeLastCheck;
        Calls.RenameAt = SignalRename;
        UpgradeScoreFile(Layer);
        console::BreakPoint();  // what the closing sequence's first write does
        SignalRun run;
        run.Raised = static_cast<long>(CallsSinceFlush.size()) > at;
        const auto rename = std::find(CallsSinceFlush.begin(), CallsSinceFlush.end(), "rename");
        run.AtRename = run.Raised && rename - CallsSinceFlush.begin() <= at;
        run.ExitCode = console::Ended() ? console::ExitCode() : 0;
        device.TextLog.copy(run.Shown.data(), run.Shown.size() - 1);
        if (run.Raised)
          CallsSinceFlush[static_cast<std::size_t>(at)].copy(run.Call.data(), run.Call.size() - 1);
        return write(channel[1], &run, sizeof run) == sizeof run ? 0 : 1;
      });
      close(channel[1]);
      SignalRun run;
      const bool got = read(channel[0], &run, sizeof run) == sizeof run;
      close(channel[0]);
      ASSERT_EQ(status, 0);
      ASSERT_TRUE(got);
      if (!run.Raised) {
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
        break;
      }
      SCOPED_TRACE(std::string("the call: ") + run.Call.data());
      EXPECT_EQ(run.ExitCode, expectedCode);
      EXPECT_STREQ(run.Shown.data(), signal == SIGINT ? "^C\r\n" : "")
          << "nothing told about the file";
      if (run.AtRename) {
        // The rename was under way or done when the signal came: the file is the new one, and
        // the run still ends by the signal.
        ++atRename;
        EXPECT_EQ(GetFile("scoredat.tlv"), NewText);
      } else {
        ++beforeRename;
        EXPECT_EQ(GetFile("scoredat.tlv"), OldText)
            << "a run that ends by the signal kept the old file";
      }
      EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"}) << "no temporary file is left";
    }
    // Before: the temporary file's flush and close, the last look (three calls). At or after: the
    // rename, the folder's flush and close, the old file's close.
    EXPECT_EQ(beforeRename, 5);
    EXPECT_EQ(atRename, 4);
  }
}

// --- A signal while the rewrite in place fails part way ---

// The old file may not be replaced through a new one (the folder refuses a new file), so it is
// rewritten in place; its writes go 10 bytes at a time and SIGTERM comes before the third, which
// fails: the file is half old, half new, and the run has been ended by the signal.
int PartWrites = 0;
ssize_t WriteThenSignalAndFail(int fd, const void* buffer, std::size_t size, off_t offset) {
  if (++PartWrites == 3) {
    raise(SIGTERM);
    errno = EIO;
    return -1;
  }
  return pwrite(fd, buffer, std::min<std::size_t>(size, 10), offset);
}

// The operator is still told, on standard error once the console has ended, that the file needs
// a look, and the conversion says the file is incomplete (the run's exit status is then 3).
TEST_F(LinuxLayerTest, ASignalWhileTheRewriteFailsPartWayStillTellsTheFileNeedsALook) {
  PutFile("scoredat.tlv", OldText);
  RestartConsole();
  int report[2], errors[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(errors), 0);
  const int status = InChild(nullptr, [&] {
    close(report[0]);
    close(errors[0]);
    dup2(errors[1], 2);
    posix::signals::Install();
    device.Calls.TakeInterrupt = [](void*) { return posix::signals::TakeInterrupt(); };
    device.Calls.PendingStop = [](void*) { return posix::signals::PendingStop(); };
    device.Calls.WriteErrorLine = posix::PosixPlatform().WriteErrorLine;
    console::Start(device);
    Calls.OpenAt = RefuseCreate;
    Calls.WriteAt = WriteThenSignalAndFail;
    const int seen[2] = {UpgradeScoreFile(Layer) == UpgradeOutcome::Incomplete ? 1 : 0,
                         console::Ended() ? console::ExitCode() : 0};
    return write(report[1], seen, sizeof seen) == sizeof seen ? 0 : 1;
  });
  close(report[1]);
  close(errors[1]);
  int seen[2] = {-1, -1};
  const bool got = read(report[0], seen, sizeof seen) == sizeof seen;
  std::string stderrText;
  char buffer[512];
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
    stderrText.append(buffer, static_cast<std::size_t>(n));
  close(report[0]);
  close(errors[0]);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(seen[0], 1) << "the conversion says the file is incomplete";
  EXPECT_EQ(seen[1], 128 + SIGTERM) << "the signal ended the run";
  EXPECT_EQ(stderrText, "tolv_up: " + std::string(Incomplete1) +
                            "\ntolv_up: " + std::string(Incomplete2) + "\n");
  EXPECT_EQ(GetFile("scoredat.tlv"), NewText.substr(0, 20) + OldText.substr(20));
}

}  // namespace
}  // namespace scorefile::testing
