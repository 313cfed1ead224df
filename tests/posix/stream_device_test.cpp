// The stream device through its POSIX port: on pipes, bytes out as written, line ends in, the end
// of input; on a terminal, the terminal's own echo and line editing off for the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/platform.h"
#include "console/stream_device.h"
#include "posix/stream_port.h"

namespace console {
namespace {

struct Pipes {
  int In[2];
  int Out[2];
  Pipes() {
    EXPECT_EQ(pipe(In), 0);
    EXPECT_EQ(pipe(Out), 0);
  }
  ~Pipes() {
    for (int fd : {In[0], In[1], Out[0], Out[1]})
      if (fd >= 0) close(fd);
  }
  void Feed(std::string_view bytes) {
    EXPECT_EQ(write(In[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(In[1]);
    In[1] = -1;
  }
  std::string Drain() {
    close(Out[1]);
    Out[1] = -1;
    std::string all;
    char buf[256];
    for (ssize_t n; (n = read(Out[0], buf, sizeof buf)) > 0;)
      all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
};

TEST(StreamDevice, LinesEndAtCrLfOrCrLf) {
  struct Case {
    const char* Input;
    std::vector<std::string> Lines;  // the replies of successive ReadLine calls
    bool ClosedAtEnd;
  };
  const Case cases[] = {
      {"\n", {""}, false},
      {"abc\r\ndef\r", {"abc", "def"}, false},
      {"a\rb\nc\r\n", {"a", "b", "c"}, false},
      {"\r\r\n", {"", ""}, false},
      {"yes", {"yes"}, true},
      {"", {""}, true},
      {"ab\bc\n", {"ac"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input);
    Pipes p;
    p.Feed(c.Input);
    FdStream stream;
    StreamDevice device(FdStreamPort(stream, p.In[0], p.Out[1], p.Out[1]));
    Start(device, StillPlatform());
    for (const std::string& line : c.Lines) EXPECT_EQ(ReadLine(), line);
    EXPECT_EQ(InputClosed(), c.ClosedAtEnd);
  }
}

// A CR whose LF has not come yet ends the reply at once: the reply never waits for a byte that
// may never come. The late LF stays in the input for its next reader, and this device, reading on,
// takes it as part of the CR's line end.
TEST(StreamDevice, ACrDoesNotWaitForItsLf) {
  for (bool readOn : {false, true}) {
    SCOPED_TRACE(readOn ? "the device reads on" : "the next reader");
    Pipes p;
    ASSERT_EQ(write(p.In[1], "x\r", 2), 2);
    FdStream stream;
    StreamDevice device(FdStreamPort(stream, p.In[0], p.Out[1], p.Out[1]));
    Start(device, StillPlatform());
    EXPECT_EQ(ReadLine(), "x");
    p.Feed("\nnext\n");
    if (readOn) {
      EXPECT_EQ(ReadLine(), "next");
      continue;
    }
    End(RunEnd{});
    char rest[16];
    const ssize_t n = read(p.In[0], rest, sizeof rest);
    EXPECT_EQ(std::string(rest, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "\nnext\n");
  }
}

TEST(StreamDevice, TextGoesOutByteForByteAndOnlyText) {
  Pipes p;
  p.Feed("hi\n");
  FdStream stream;
  StreamDevice device(FdStreamPort(stream, p.In[0], p.Out[1], p.Out[1]));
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
  WriteLine(std::string("\x01\xb0", 2));
  End(RunEnd{});
  EXPECT_EQ(p.Drain(), std::string("abort: hi\r\n\x01\xb0\r\n", 15));
  EXPECT_EQ(View().Cells[4][4].Character, 'Z') << "the cell write changed the model only";
}

// A terminal on the input: its echo and line editing are off while the run reads it, its erase key
// is Backspace, and at the end its modes are as found and the keys typed past the reply are gone.
TEST(StreamDevice, OnATerminalTheProgramAloneEchoesAndEdits) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  termios found{};
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  ASSERT_NE(found.c_lflag & ECHO, 0u) << "a fresh pty echoes";
  Pipes p;
  {
    FdStream stream;
    StreamDevice device(FdStreamPort(stream, slave, p.Out[1], p.Out[1]));
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u)
        << "no echo, no line editing, no signal keys";
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF), 0u) << "no flow control";
    Start(device, StillPlatform());
    WriteText("abort: ");
    // Ctrl-S erases, Ctrl-Z and Ctrl-\ are ignored, as at the prompt anywhere else.
    const std::string typed = std::string("abxy") + static_cast<char>(found.c_cc[VERASE]) +
                              "\x13\x1a\x1c\r" + "echo left\r";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(ReadLine(), "ab");
    End(RunEnd{});
  }
  char echoed[64];
  EXPECT_LE(read(master, echoed, sizeof echoed), 0) << "the terminal itself echoed nothing";
  EXPECT_EQ(p.Drain(), "abort: abxy\b \b\b \b\r\n") << "the program's echo, the erases included";
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(std::memcmp(&after, &found, sizeof after), 0) << "the modes as found";
  int unread = -1;
  ASSERT_EQ(ioctl(slave, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0) << "the keys past the reply are thrown away";
  close(master);
  close(slave);
}

// Ctrl-C typed at the terminal while the program writes is Ctrl-Break at the next write: the run
// ends with 255 and the terminal's modes are as found.
TEST(StreamDevice, CtrlCTypedAheadAtATerminalIsCtrlBreak) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found{};
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  Pipes p;
  {
    FdStream stream;
    StreamDevice device(FdStreamPort(stream, slave, p.Out[1], p.Out[1]));
    Start(device, StillPlatform());
    WriteText("one ");
    ASSERT_EQ(write(master, "a\x03", 2), 2);
    ASSERT_EQ(tcdrain(master), 0);
    pollfd ready{slave, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    WriteText("two");
    EXPECT_TRUE(Ended());
    EXPECT_EQ(ExitCode(), 255);
  }
  EXPECT_EQ(p.Drain(), "one ^C\r\n");
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(std::memcmp(&after, &found, sizeof after), 0) << "the modes as found";
  close(master);
  close(slave);
}

}  // namespace
}  // namespace console
