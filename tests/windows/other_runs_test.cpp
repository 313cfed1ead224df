// Other runs, as the Windows file layer meets them under wine: the files that a run of this program
// on any system (Linux, Windows, DOS) left beside the name, named whatever the system, while the
// operator's own backups are left alone; and the lock on the score file's folder that keeps one
// run at a time, held by another thread's run, by a run that ended without letting go, by another
// user's, or not to be had at all.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/test_device.h"
#include "scorefile/own_names.h"
#include "scorefile/scorefile.h"
#include "tests/scorefile/score_test_support.h"
#include "tests/support/files.h"
#include "tests/support/left_overs.h"
#include "tests/support/score_files.h"
#include "tests/support/scratch_folder.h"
#include "windows/file_layer.h"

namespace windows {
namespace {

namespace fs = std::filesystem;
using scorefile::BesideFile;
using scorefile::FailureReason;
using scorefile::OpenFile;
using scorefile::OpenStatus;
using scorefile::ReadSource;
using scorefile::UpgradeOutcome;
using scorefile::UpgradeScoreFile;
using scorefile::testing::ShownWords;

const std::string OldScores = testsupport::OldScoreFile();

class WindowsOtherRuns : public testsupport::InScratchFolder {
 protected:
  WindowsOtherRuns() : InScratchFolder("tolv_windows_runs_") {}
  void SetUp() override {
    InScratchFolder::SetUp();
    if (HasFatalFailure()) return;
    Restart();
  }
  void Restart() {
    device = {};
    device.Initial = console::BlankScreen(0x1E, 1, 1);
    device.Date = {2026, 3, 5, 4};
    console::Start(device);
  }
  console::TestDevice device;
  FileCalls Calls = SystemCalls();
  const scorefile::FileLayer Layer = windows::Layer(Calls);
};

// A file of ours that a run of any system left, beside the file or alone: named with what it
// holds, nothing converted, nothing removed.
TEST_F(WindowsOtherRuns, EverySystemsLeftOverIsNamedWithWhatItHolds) {
  for (const testsupport::LeftOver& left : testsupport::LeftOvers) {
    for (const bool underName : {true, false}) {
      SCOPED_TRACE(std::string(left.Name) + " of " + left.System +
                   (underName ? ", beside the file" : ", alone"));
      for (const std::string& name : testsupport::Entries()) fs::remove(name);
      if (underName) testsupport::WriteFile("scoredat.tlv", OldScores);
      testsupport::WriteFile(left.Name, OldScores + "x\r\n");
      Restart();
      EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
      const std::string expected = testsupport::LeftOverWords(left, underName);
      EXPECT_EQ(ShownWords().rfind(expected, 0), 0u) << ShownWords();
      EXPECT_EQ(testsupport::ReadFile(left.Name), OldScores + "x\r\n");
      EXPECT_EQ(testsupport::Entries().size(), underName ? 2u : 1u);
    }
  }
}

// The operator's own backups beside the file are no file of ours: converted, theirs as they
// were; alone, there is no score file.
TEST_F(WindowsOtherRuns, TheOperatorsOwnFilesAreLeftAlone) {
  const std::vector<std::string> theirs(std::begin(testsupport::OperatorsFiles),
                                        std::end(testsupport::OperatorsFiles));
  for (const std::string& name : theirs) testsupport::WriteFile(name, "my notes\r\n");
  testsupport::WriteFile("scoredat.tlv", OldScores);
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  EXPECT_EQ(device.TextCalls, 0);
  EXPECT_TRUE(testsupport::IsConverted(testsupport::ReadFile("scoredat.tlv")));
  for (const std::string& name : theirs) EXPECT_EQ(testsupport::ReadFile(name), "my notes\r\n");
  fs::remove("scoredat.tlv");
  Restart();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Missing);
  EXPECT_EQ(testsupport::Entries().size(), theirs.size());
}

// A run in another thread: opens through the layer, tells the test, holds its record until the
// test says, then ends it (or, where Abandon is set, takes the folder's lock itself and ends the
// thread without letting go, as a killed run does).
struct Holder {
  const scorefile::FileLayer* Layer = nullptr;
  HANDLE Held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE Go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool Abandon = false;
  OpenStatus Status = OpenStatus::Busy;
};

DWORD WINAPI Hold(void* context) {
  Holder& holder = *static_cast<Holder*>(context);
  if (holder.Abandon) {
    HANDLE mutex = nullptr;
    holder.Status = LockFolder(SystemCalls(), L".", mutex) == FolderLock::Taken ? OpenStatus::Opened
                                                                                : OpenStatus::Busy;
    SetEvent(holder.Held);
    return 0;  // the mutex is abandoned as the thread ends
  }
  OpenFile file;
  ReadSource source;
  FailureReason reason;
  BesideFile beside;
  holder.Status = holder.Layer->Open(holder.Layer->Context, file, source, reason, beside);
  SetEvent(holder.Held);
  WaitForSingleObject(holder.Go, INFINITE);
  return 0;
}

// Another run holds the folder: this one waits ten seconds on the console's clock (the test's,
// virtual), says so and looks at nothing; once the other has let go, it converts. A lock that a
// thread left behind as it ended keeps nobody out.
TEST_F(WindowsOtherRuns, ALiveRunsLockKeepsTheNextOneOutAndALeftOneDoesNot) {
  testsupport::WriteFile("scoredat.tlv", OldScores);
  testsupport::WriteFile(std::string(scorefile::DosNewTextName), "the live run's\r\n");
  Holder holder;
  holder.Layer = &Layer;
  HANDLE thread = CreateThread(nullptr, 0, Hold, &holder, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(holder.Held, 10000), WAIT_OBJECT_0);
  ASSERT_EQ(holder.Status, OpenStatus::Opened);
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
  EXPECT_EQ(ShownWords(),
            "Another run of TOLV_UP is converting SCOREDAT.TLV. This run has changed nothing.");
  EXPECT_GE(device.SleptNs, 10'000'000'000LL);
  EXPECT_EQ(testsupport::ReadFile("scoredat.tlv"), OldScores);
  SetEvent(holder.Go);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);

  Holder abandoning;
  abandoning.Abandon = true;
  thread = CreateThread(nullptr, 0, Hold, &abandoning, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  ASSERT_EQ(abandoning.Status, OpenStatus::Opened);
  fs::remove(std::string(scorefile::DosNewTextName));
  Restart();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  EXPECT_EQ(testsupport::Entries(), std::vector<std::string>{"scoredat.tlv"});
  EXPECT_EQ(device.SleptNs, 0);
  for (Holder* h : {&holder, &abandoning}) {
    CloseHandle(h->Held);
    CloseHandle(h->Go);
  }
}

// Another user's run holds a lock this user may not open: waited for as any other run's. Where
// no lock can be made at all, the run goes on without one.
TEST_F(WindowsOtherRuns, AnotherUsersLockIsWaitedForAndNoLockAtAllIsNone) {
  testsupport::WriteFile("scoredat.tlv", OldScores);
  FileCalls denied = SystemCalls();
  denied.CreateMutex = [](LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) -> HANDLE {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  };
  EXPECT_EQ(UpgradeScoreFile(windows::Layer(denied)), UpgradeOutcome::NotConverted);
  EXPECT_EQ(ShownWords().rfind("Another run of TOLV_UP is converting SCOREDAT.TLV.", 0), 0u)
      << ShownWords();
  EXPECT_EQ(testsupport::ReadFile("scoredat.tlv"), OldScores);

  Restart();
  FileCalls none = SystemCalls();
  none.CreateMutex = [](LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) -> HANDLE {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  };
  EXPECT_EQ(UpgradeScoreFile(windows::Layer(none)), UpgradeOutcome::Converted);
  EXPECT_EQ(device.TextCalls, 0);
  EXPECT_EQ(device.SleptNs, 0);
}

}  // namespace
}  // namespace windows
