// The stream port on Windows handles, under wine: pipes read a byte at a time, line ends, the end
// of the input, what is left for the input's next reader, and a control event waking a blocked
// read.
#include "windows/stream_port.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/platform.h"
#include "console/stream_device.h"
#include "tests/support/reply_cases.h"
#include "windows/platform.h"

namespace windows {

using console::End;
using console::InputClosed;
using console::ReadLine;
using console::RunEnd;
using console::Start;
using console::StillPlatform;
using console::StreamDevice;
using console::StreamPort;
using console::WriteLine;
using console::WriteText;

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
TEST(WindowsStreamPort, LinesEndAtCrLfOrCrLfAndAnUnendedLineIsNoConfirmation) {
  for (const auto& c : testsupport::ReplyCases()) {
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
TEST(WindowsStreamPort, TextGoesOutByteForByte) {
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

// What a read on a thread of the test's own gave.
struct BlockedRead {
  StreamPort Port;
  std::uint8_t Bytes[16] = {};
  long Got = 0;
  static DWORD WINAPI Run(void* context) {
    BlockedRead& r = *static_cast<BlockedRead*>(context);
    r.Got = r.Port.Read(r.Port.Context, r.Bytes, sizeof r.Bytes);
    return 0;
  }
};

// A read with nothing in the pipe blocks; a control event then wakes it at once with nothing, and
// the bytes that come later are the next read's.
TEST(WindowsStreamPort, AControlEventWakesABlockedRead) {
  InstallControlHandler();
  Pipes p;
  HandleStream stream;
  BlockedRead read;
  read.Port = HandleStreamPort(stream, p.InRead, p.OutWrite, p.OutWrite);
  HANDLE thread = CreateThread(nullptr, 0, BlockedRead::Run, &read, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 200), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the read came back with nothing to read and no event";
  SetEvent(WakeEvent());
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the event did not wake the read";
  CloseHandle(thread);
  EXPECT_EQ(read.Got, -1);
  const StreamPort& port = read.Port;
  std::uint8_t bytes[16];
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

}  // namespace
}  // namespace windows
