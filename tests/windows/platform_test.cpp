// The Windows platform under wine: the control events as the handler notes them, the clock,
// which sleeps while a wait polls it, and standard error's lines. (The stream port's tests are
// in stream_port_test.cpp.)
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "windows/platform.h"

namespace windows {

using console::ClockTime;
using console::EndKind;
using console::ExitCodeOf;
using console::RunEnd;

namespace {

// The control events as the handler notes them: Ctrl-C and Ctrl-Break are Ctrl-Break once each,
// the first of a closing window, logoff or shutdown is the pending stop (129 or 143 as an exit
// code), and each wakes a blocked wait. Wine's console sends none but Ctrl-C, and the system
// ends the process after the others, so they are noted here as the handler would.
TEST(WindowsControlEvents, EachEventIsNotedAndWakesTheWait) {
  InstallControlHandler();
  ResetForTest();
  EXPECT_FALSE(NoteControlEvent(CTRL_C_EVENT));
  EXPECT_FALSE(NoteControlEvent(CTRL_BREAK_EVENT));
  EXPECT_EQ(WaitForSingleObject(WakeEvent(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(TakeInterrupt());
  EXPECT_TRUE(TakeInterrupt());
  EXPECT_FALSE(TakeInterrupt());
  EXPECT_EQ(PendingStop(), 0);

  EXPECT_TRUE(NoteControlEvent(CTRL_CLOSE_EVENT));
  EXPECT_EQ(WaitForSingleObject(WakeEvent(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(NoteControlEvent(CTRL_SHUTDOWN_EVENT));
  EXPECT_EQ(PendingStop(), StopOnClose) << "the first stop counts";
  EXPECT_EQ(ExitCodeOf(RunEnd{EndKind::Signal, 0, PendingStop()}), 129);
  EXPECT_EQ(PendingStop(), StopOnClose) << "not taken by looking";

  ResetForTest();
  EXPECT_TRUE(NoteControlEvent(CTRL_LOGOFF_EVENT));
  EXPECT_EQ(ExitCodeOf(RunEnd{EndKind::Signal, 0, PendingStop()}), 143);
  ResetForTest();
}

// Two reads of the clock never fall in the same hundredth: the second sleeps to the next one.
TEST(WindowsClock, ReadsWithinOneHundredthSleepToTheNext) {
  for (int i = 0; i < 20; ++i) {
    const ClockTime a = RealClock();
    const ClockTime b = RealClock();
    EXPECT_LT(a.Hundredths, 100);
    EXPECT_LT(a.Second, 60);
    EXPECT_FALSE(a.Second == b.Second && a.Hundredths == b.Hundredths) << "read " << i;
  }
}

// A wait that polls the clock for the next change of the second, twice, as the alert does: the
// process uses under 2% of a core meanwhile.
TEST(WindowsClock, WaitingForTheNextSecondSleeps) {
  FILETIME created, exited, kernelBefore, userBefore, kernelAfter, userAfter;
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernelBefore, &userBefore));
  const long long start = MonotonicNow();
  std::uint8_t last = RealClock().Second;
  for (int changes = 0; changes < 2;) {
    const std::uint8_t now = RealClock().Second;
    if (now != last) ++changes;
    last = now;
  }
  const long long wall = MonotonicNow() - start;
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernelAfter, &userAfter));
  auto ticks = [](const FILETIME& t) {
    return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const long long cpu =
      (ticks(kernelAfter) - ticks(kernelBefore) + ticks(userAfter) - ticks(userBefore)) *
      100;  // in ns
  EXPECT_GT(wall, 900000000LL) << "two changes of the second are at least a second apart";
  EXPECT_LT(cpu * 50, wall) << "CPU " << cpu / 1000000 << " ms in " << wall / 1000000 << " ms";
}

// The pacing sleep lasts at least what was asked. (How little more it lasts depends on how busy
// the machine is, which a test cannot bound; the frames' pacing is measured by the benchmarks.)
TEST(WindowsClock, MonotonicSleepSleepsAtLeastTheSpanAsked) {
  for (long long span : {1000000LL, 20000000LL}) {
    const long long start = MonotonicNow();
    MonotonicSleep(span);
    EXPECT_GE(MonotonicNow() - start, span);
  }
}

// A line the operator must still read once the display is given back goes to standard error
// whole, ended in CR LF; to a pipe as its UTF-8 bytes.
TEST(WindowsErrorLines, GoToStandardErrorEndedInCrLf) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, write);
  WindowsPlatform().WriteErrorLine(nullptr,
                                   "tolv_up: scoredat.tlv beside \xD0\x9D\xD0\xB5\xD1\x82");
  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(write);
  std::string seen;
  char buffer[256];
  for (DWORD got = 0; ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0;)
    seen.append(buffer, got);
  CloseHandle(read);
  EXPECT_EQ(seen, "tolv_up: scoredat.tlv beside \xD0\x9D\xD0\xB5\xD1\x82\r\n");
}

}  // namespace
}  // namespace windows
