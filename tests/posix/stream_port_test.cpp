// The stream device's POSIX port: a pipe read a byte at a time, so that what follows a reply stays
// in the pipe for its next reader; on a terminal, the terminal's own echo and line editing off for
// the run, and Ctrl-C typed ahead read without waiting. (The device's own rules are tested over a
// port in memory, in tests/console.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "console/console.h"
#include "console/platform.h"
#include "console/stream_device.h"
#include "posix/stream_port.h"
#include "tests/support/terminal_modes.h"

namespace posix {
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

// On a real pipe, which cannot take back what was read: a reply takes its line end and nothing
// after it, and a CR whose LF has not come yet ends the reply at once, the late LF staying in the
// pipe for its next reader (and taken as part of the CR's line end by this device, reading on).
TEST(StreamPort, APipeKeepsWhatFollowsTheReply) {
  const std::pair<const char*, const char*> cases[] = {
      {"no\r\nafter\r\n", "after\r\n"}, {"\nafter", "after"}, {"\r\r\n", "\r\n"}};
  for (const auto& [input, rest] : cases) {
    SCOPED_TRACE(input);
    Pipes p;
    p.Feed(input);
    FdStream stream;
    console::StreamDevice device(FdStreamPort(stream, p.In[0], p.Out[1], p.Out[1]));
    console::Start(device, console::StillPlatform());
    console::ReadLine();
    console::End(console::RunEnd{});
    char left[16];
    const ssize_t n = read(p.In[0], left, sizeof left);
    EXPECT_EQ(std::string(left, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), rest);
  }
}

TEST(StreamPort, ACrDoesNotWaitForItsLf) {
  for (bool readOn : {false, true}) {
    SCOPED_TRACE(readOn ? "the device reads on" : "the next reader");
    Pipes p;
    ASSERT_EQ(write(p.In[1], "x\r", 2), 2);
    FdStream stream;
    console::StreamDevice device(FdStreamPort(stream, p.In[0], p.Out[1], p.Out[1]));
    console::Start(device, console::StillPlatform());
    EXPECT_EQ(console::ReadLine(), "x");
    p.Feed("\nnext\n");
    if (readOn) {
      EXPECT_EQ(console::ReadLine(), "next");
      continue;
    }
    console::End(console::RunEnd{});
    char rest[16];
    const ssize_t n = read(p.In[0], rest, sizeof rest);
    EXPECT_EQ(std::string(rest, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "\nnext\n");
  }
}

// A terminal on the input: its echo and line editing are off while the run reads it, its erase key
// is Backspace, and at the end its modes are as found and the keys typed past the reply are gone.
TEST(StreamPort, OnATerminalTheProgramAloneEchoesAndEdits) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  termios found{};
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  ASSERT_NE(found.c_lflag & ECHO, 0u) << "a fresh pty echoes";
  Pipes p;
  {
    FdStream stream;
    console::StreamDevice device(FdStreamPort(stream, slave, p.Out[1], p.Out[1]));
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u)
        << "no echo, no line editing, no signal keys";
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF), 0u) << "no flow control";
    console::Start(device, console::StillPlatform());
    console::WriteText("abort: ");
    // Ctrl-S erases, Ctrl-Z and Ctrl-\ are ignored, as at the prompt anywhere else.
    const std::string typed = std::string("abxy") + static_cast<char>(found.c_cc[VERASE]) +
                              "\x13\x1a\x1c\r" + "echo left\r";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(console::ReadLine(), "ab");
    console::End(console::RunEnd{});
  }
  char echoed[64];
  EXPECT_LE(read(master, echoed, sizeof echoed), 0) << "the terminal itself echoed nothing";
  EXPECT_EQ(p.Drain(), "abort: abxy\b \b\b \b\r\n") << "the program's echo, the erases included";
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(testsupport::SameModes(after, found)) << "the modes as found";
  int unread = -1;
  ASSERT_EQ(ioctl(slave, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0) << "the keys past the reply are thrown away";
  close(master);
  close(slave);
}

// Ctrl-C typed at the terminal while the program writes is Ctrl-Break at the next write: the run
// ends with 255 and the terminal's modes are as found.
TEST(StreamPort, CtrlCTypedAheadAtATerminalIsCtrlBreak) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found{};
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  Pipes p;
  {
    FdStream stream;
    console::StreamDevice device(FdStreamPort(stream, slave, p.Out[1], p.Out[1]));
    console::Start(device, console::StillPlatform());
    console::WriteText("one ");
    ASSERT_EQ(write(master, "a\x03", 2), 2);
    ASSERT_EQ(tcdrain(master), 0);
    pollfd ready{slave, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    console::WriteText("two");
    EXPECT_TRUE(console::Ended());
    EXPECT_EQ(console::ExitCode(), 255);
  }
  EXPECT_EQ(p.Drain(), "one ^C\r\n");
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(testsupport::SameModes(after, found)) << "the modes as found";
  close(master);
  close(slave);
}

}  // namespace
}  // namespace posix
