// The stream device over a port in memory: the line ends it takes, the bytes it leaves for the
// input's next reader (a pipe read a byte at a time, a file that takes back what was read past the
// reply), the end of the input, text out byte for byte, Ctrl-C typed ahead, and the port given
// back once.
#include "console/stream_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/platform.h"
#include "tests/support/reply_cases.h"

namespace console {
namespace {

// An input and an output in memory. Of the input, the first `Arrived` bytes are there to read;
// once all have arrived and `Closed`, reads meet the end.
struct MemoryPort {
  std::string Input;
  std::size_t Next = 0;  // the next byte the input's reader gets
  std::size_t Arrived = std::string::npos;
  bool Closed = true;
  bool LikeAFile = false;  // reads take what is there and can be given back; else a byte a read
  std::string TypedAhead;  // what ReadTypedAhead hands out once, as a terminal would
  std::string Output;
  int Finishes = 0;
  bool WaitedForever = false;  // a read came with nothing there and no end: a real input blocks

  std::size_t There() const { return std::min(Arrived, Input.size()); }
  // What the input's next reader gets.
  std::string Rest() const { return Input.substr(std::min(Next, Input.size())); }

  static long Read(void* context, std::uint8_t* bytes, std::size_t size) {
    MemoryPort& p = *static_cast<MemoryPort*>(context);
    if (p.Next >= p.There()) {
      if (p.Closed && p.There() == p.Input.size()) return 0;
      // A real port would block here; the test would hang, so the read ends the input instead.
      p.WaitedForever = true;
      return 0;
    }
    const std::size_t n = p.LikeAFile ? std::min(size, p.There() - p.Next) : 1;
    std::copy_n(p.Input.data() + p.Next, n, bytes);
    p.Next += n;
    return static_cast<long>(n);
  }
  static void Write(void* context, std::string_view bytes) {
    static_cast<MemoryPort*>(context)->Output.append(bytes);
  }
  static void Alert(void*) {}
  static void Finish(void* context) { ++static_cast<MemoryPort*>(context)->Finishes; }
  static bool PeekByte(void* context, std::uint8_t& byte) {
    MemoryPort& p = *static_cast<MemoryPort*>(context);
    if (p.Next >= p.There()) return false;
    byte = static_cast<std::uint8_t>(p.Input[p.Next]);
    return true;
  }
  static bool GiveBack(void* context, std::size_t count) {
    MemoryPort& p = *static_cast<MemoryPort*>(context);
    if (!p.LikeAFile || count > p.Next) return false;
    p.Next -= count;
    return true;
  }
  static long ReadTypedAhead(void* context, std::uint8_t* bytes, std::size_t size) {
    MemoryPort& p = *static_cast<MemoryPort*>(context);
    const std::size_t n = std::min(size, p.TypedAhead.size());
    std::copy_n(p.TypedAhead.data(), n, bytes);
    p.TypedAhead.erase(0, n);
    return static_cast<long>(n);
  }

  StreamPort Port(bool typedAhead = false, const OutsideEncoding* encoding = nullptr) {
    StreamPort port;
    port.Encoding = encoding;
    port.Context = this;
    port.Read = Read;
    port.Write = Write;
    port.Alert = Alert;
    port.Finish = Finish;
    port.PeekByte = PeekByte;
    port.GiveBack = GiveBack;
    if (typedAhead) port.ReadTypedAhead = ReadTypedAhead;
    return port;
  }
};

// Replies: CR, LF and CR LF end them, a Backspace erases; an input that ends first is no
// confirmation. A reply takes its line end and nothing after it: the LF of a CR LF that is there
// already goes with the CR, and the rest stays for the input's next reader, on a pipe and on a
// file alike.
TEST(StreamDevice, LinesEndAtCrLfOrCrLfAndLeaveTheRestForTheNextReader) {
  for (const bool file : {false, true}) {
    for (const auto& c : testsupport::ReplyCases()) {
      SCOPED_TRACE(std::string(file ? "file: " : "pipe: ") + c.Input);
      MemoryPort port;
      port.Input = c.Input;
      port.LikeAFile = file;
      {
        StreamDevice device(port.Port());
        Start(device, StillPlatform());
        for (const std::string& line : c.Lines) EXPECT_EQ(ReadLine(), line);
        EXPECT_EQ(InputClosed(), c.ClosedAtEnd);
        End(RunEnd{});
      }
      EXPECT_EQ(port.Rest(), c.Rest);
      EXPECT_EQ(port.Finishes, 1) << "the port is given back once";
      EXPECT_FALSE(port.WaitedForever);
    }
  }
}

// A CR whose LF has not come yet ends the reply at once: the reply never waits for a byte that
// may never come. The late LF stays in the input for its next reader, and this device, reading on,
// takes it as part of the CR's line end.
TEST(StreamDevice, ACrDoesNotWaitForItsLf) {
  for (const bool readOn : {false, true}) {
    SCOPED_TRACE(readOn ? "the device reads on" : "the next reader");
    MemoryPort port;
    port.Input = "x\r\nnext\n";
    port.Arrived = 2;
    port.Closed = false;
    StreamDevice device(port.Port());
    Start(device, StillPlatform());
    EXPECT_EQ(ReadLine(), "x");
    EXPECT_FALSE(port.WaitedForever) << "the reply waited for the LF";
    port.Arrived = std::string::npos;
    port.Closed = true;
    if (readOn) {
      EXPECT_EQ(ReadLine(), "next");
      continue;
    }
    End(RunEnd{});
    EXPECT_EQ(port.Rest(), "\nnext\n");
  }
}

// Text goes out as written, control bytes and NUL included; cursor moves and cell writes change
// the model only.
TEST(StreamDevice, TextGoesOutByteForByteAndOnlyText) {
  MemoryPort port;
  port.Input = "hi\n";
  StreamDevice device(port.Port());
  Start(device, StillPlatform());
  WriteText("abort: ");
  MoveCursor(5, 5);
  VideoRegisters cell;
  cell.AH = 0x09;
  cell.AL = 'Z';
  cell.CL = 1;
  VideoRequest(cell);
  MoveCursor(8, 1);
  EXPECT_EQ(ReadLine(), "hi");
  WriteLine(std::string("\x01\xb0\x00", 3));
  End(RunEnd{});
  EXPECT_EQ(port.Output, std::string("abort: hi\r\n\x01\xb0\x00\r\n", 16));
  EXPECT_EQ(View().Cells[4][4].Character, 'Z') << "the cell write changed the model only";
}

// Keys typed ahead at a terminal, looked at while the run writes: a Ctrl-C among them is
// Ctrl-Break at that write (the run ends with 255, "^C" shown); other keys are kept for the reply.
TEST(StreamDevice, CtrlCTypedAheadIsCtrlBreakOtherKeysAreKept) {
  {
    MemoryPort port;
    StreamDevice device(port.Port(true));
    Start(device, StillPlatform());
    WriteText("one ");
    port.TypedAhead = "a\x03";
    WriteText("two");
    EXPECT_TRUE(Ended());
    EXPECT_EQ(ExitCode(), 255);
    EXPECT_EQ(port.Output, "one ^C\r\n");
  }
  {
    MemoryPort port;
    StreamDevice device(port.Port(true));
    Start(device, StillPlatform());
    WriteText("one ");
    port.TypedAhead = "ok\r";
    WriteText("two ");
    EXPECT_FALSE(Ended());
    EXPECT_EQ(ReadLine(), "ok");
    EXPECT_EQ(port.Output, "one two ok\r\n");
  }
}

// A port in the system's encoding: the text goes out in it, and a character typed in it is one key,
// its PC byte, however its bytes arrive (a pipe hands them one at a time). Bytes that are no
// character are a '?' each, and a line end among them still ends the reply; a character cut off
// by the end of the input is one '?', and the reply no confirmation.
TEST(StreamDevice, TheSystemsEncodingBothWays) {
  OutsideEncoding latin1;
  latin1.Upper[0xE9 - 0x80] = U'é';
  const OutsideEncoding utf8{.Utf8 = true};
  struct Case {
    const char* Name;
    const OutsideEncoding& Encoding;
    std::string Input;
    std::string Reply;   // in the PC's bytes
    std::string Output;  // the prompt, the reply's echo and the line written after it
    bool ClosedAtEnd;
    const char* Rest;
  };
  const std::vector<Case> cases = {
      {"UTF-8", utf8, "é日\nafter", "\x82?", "> é?\r\nwé\r\n", false, "after"},
      {"UTF-8 bytes that are no character", utf8, "\xc3\n\xa9", "?", "> ?\r\nwé\r\n", false,
       "\xa9"},
      {"UTF-8 cut off by the end", utf8, "a\xe6\x97", "a?", "> a?\r\nwé\r\n", true, ""},
      {"Latin-1", latin1, "\xe9\r\n", "\x82", "> \xe9\r\nw\xe9\r\n", false, ""},
  };
  for (const Case& c : cases) {
    for (const bool file : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (file ? ", a file" : ", a pipe"));
      MemoryPort port;
      port.Input = c.Input;
      port.LikeAFile = file;
      {
        StreamDevice device(port.Port(false, &c.Encoding));
        Start(device, StillPlatform());
        WriteText("> ");
        EXPECT_EQ(ReadLine(), c.Reply);
        EXPECT_EQ(InputClosed(), c.ClosedAtEnd);
        WriteLine("w\x82");
        End(RunEnd{});
      }
      EXPECT_EQ(port.Output, c.Output);
      EXPECT_EQ(port.Rest(), c.Rest);
      EXPECT_FALSE(port.WaitedForever);
    }
  }
}

}  // namespace
}  // namespace console
