// The Windows platform under wine: the stream port on pipes (line ends, the end of the input, a
// control event waking a blocked read) and the clock, which sleeps while a wait polls it.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/platform.h"
#include "console/stream_device.h"
#include "windows/platform.h"
#include "windows/stream_port.h"

namespace console::windows {
namespace {

// An anonymous pipe each way: the test writes the input and reads the output.
struct Pipes {
  HANDLE InRead = nullptr, InWrite = nullptr, OutRead = nullptr, OutWrite = nullptr;
  Pipes() {
    EXPECT_TRUE(CreatePipe(&InRead, &InWrite, nullptr, 0));
    EXPECT_TRUE(CreatePipe(&OutRead, &OutWrite, nullptr, 1 << 16));
  }
  ~Pipes() {
    for (HANDLE h : {InRead, InWrite, OutRead, OutWrite}) {
      if (h != nullptr) CloseHandle(h);
    }
  }
  void Write(std::string_view bytes) {
    DWORD wrote = 0;
    EXPECT_TRUE(
        WriteFile(InWrite, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
    EXPECT_EQ(wrote, bytes.size());
  }
  // Writes `bytes` and closes the input: its reader then meets the end.
  void Feed(std::string_view bytes) {
    if (!bytes.empty()) Write(bytes);
    CloseHandle(InWrite);
    InWrite = nullptr;
  }
  std::string Drain() {
    CloseHandle(OutWrite);
    OutWrite = nullptr;
    std::string all;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(OutRead, buffer, sizeof buffer, &got, nullptr) && got > 0)
      all.append(buffer, got);
    return all;
  }
};

// Replies through a pipe: CR, LF and CR LF end them; an input that ends first is no confirmation.
// A reply takes its line end from the pipe and nothing after it: the LF of a CR LF that is there
// already goes with the CR, and the rest stays for the pipe's next reader.
TEST(WindowsStream, LinesEndAtCrLfOrCrLfAndAnUnendedLineIsNoConfirmation) {
  const struct {
    const char* Input;
    std::vector<std::string> Lines;  // the replies of successive ReadLine calls
    bool ClosedAtEnd;
    const char* Rest;  // what the pipe still holds after them
  } cases[] = {
      {"\n", {""}, false, ""},
      {"abc\r\ndef\r", {"abc", "def"}, false, ""},
      {"a\rb\nc\r\n", {"a", "b", "c"}, false, ""},
      {"\r\r\n", {"", ""}, false, ""},
      {"yes", {"yes"}, true, ""},
      {"", {""}, true, ""},
      {"\nafter", {""}, false, "after"},
      {"no\r\nafter\r\n", {"no"}, false, "after\r\n"},
      {"\rafter", {""}, false, "after"},
      {"\r\r\n", {""}, false, "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input);
    Pipes p;
    p.Feed(c.Input);
    HandleStream stream;
    StreamDevice device(HandleStreamPort(stream, p.InRead, p.OutWrite, p.OutWrite));
    Start(device, StillPlatform());
    for (const std::string& line : c.Lines) EXPECT_EQ(ReadLine(), line);
    EXPECT_EQ(InputClosed(), c.ClosedAtEnd);
    End(RunEnd{});
    std::string rest;
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(p.InRead, buffer, sizeof buffer, &got, nullptr) && got > 0)
      rest.append(buffer, got);
    EXPECT_EQ(rest, c.Rest);
  }
}

// Text goes out as written, control bytes and NUL included.
TEST(WindowsStream, TextGoesOutByteForByte) {
  Pipes p;
  p.Feed("hi\r\n");
  HandleStream stream;
  StreamDevice device(HandleStreamPort(stream, p.InRead, p.OutWrite, p.OutWrite));
  Start(device, StillPlatform());
  WriteText("abort: ");
  EXPECT_EQ(ReadLine(), "hi");
  WriteLine(std::string("\x01\xb0\x00", 3));
  End(RunEnd{});
  EXPECT_EQ(p.Drain(), std::string("abort: hi\r\n\x01\xb0\x00\r\n", 16));
}

// A control event while the read blocks: the read comes back at once with nothing, and the bytes
// that come later are the next read's.
TEST(WindowsStream, AControlEventWakesABlockedRead) {
  InstallControlHandler();
  Pipes p;
  HandleStream stream;
  const StreamPort port = HandleStreamPort(stream, p.InRead, p.OutWrite, p.OutWrite);
  std::thread event([] {
    Sleep(100);
    SetEvent(WakeEvent());
  });
  std::uint8_t bytes[16];
  EXPECT_EQ(port.Read(port.Context, bytes, sizeof bytes), -1);
  event.join();
  p.Write("ok\n");
  // A pipe is read a byte at a time, so that nothing past a line end leaves it.
  std::string got;
  while (got.size() < 3) {
    ASSERT_EQ(port.Read(port.Context, bytes, sizeof bytes), 1);
    got += static_cast<char>(bytes[0]);
  }
  EXPECT_EQ(got, "ok\n");
  p.Feed("");
  EXPECT_EQ(port.Read(port.Context, bytes, sizeof bytes), 0) << "the end of the input";
}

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

// The pacing sleep lasts at least what was asked, and not much more.
TEST(WindowsClock, MonotonicSleepSleepsTheSpanAsked) {
  for (long long span : {1000000LL, 20000000LL}) {
    const long long start = MonotonicNow();
    MonotonicSleep(span);
    const long long slept = MonotonicNow() - start;
    EXPECT_GE(slept, span);
    EXPECT_LT(slept, span + 100000000LL);
  }
}

}  // namespace
}  // namespace console::windows
