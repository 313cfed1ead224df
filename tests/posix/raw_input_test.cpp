// Raw key input: the bytes a terminal sends, fed through a pipe or a pseudo-terminal, and the keys
// they become; raw mode in and out.
#include "posix/raw_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/test_device.h"
#include "posix/signals.h"
#include "tests/support/bunched_keys.h"
#include "tests/support/terminal_modes.h"

namespace posix {
namespace {

using console::OutsideEncoding;
using testsupport::SameModes;

// A key as text, so that a failing table row shows what came instead.
std::string Show(const console::Key& k) {
  switch (k.Kind) {
    case console::KeyKind::Byte: {
      char buf[16];
      snprintf(buf, sizeof buf, "%02X", k.Byte);
      return buf;
    }
    case console::KeyKind::Extended:
      return "ext";
    case console::KeyKind::Break:
      return "break";
    case console::KeyKind::EndOfInput:
      return "end";
    case console::KeyKind::None:
      return "none";
  }
  return "?";
}

// A pipe whose read end is the input.
struct PipeInput {
  int Fds[2] = {-1, -1};
  RawInput Input;
  PipeInput() {
    EXPECT_EQ(pipe(Fds), 0);
    AttachRawInput(Input, Fds[0]);
  }
  ~PipeInput() {
    if (Fds[0] >= 0) close(Fds[0]);
    CloseWriter();
  }
  void Write(std::string_view bytes) {
    ASSERT_EQ(write(Fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void CloseWriter() {
    if (Fds[1] >= 0) close(Fds[1]);
    Fds[1] = -1;
  }
  std::string Next() {
    console::Key k;
    while (!ReadRawKey(Input, k)) {
    }
    return Show(k);
  }
  // Every key until the end of the input, joined by blanks.
  std::string AllKeys() {
    std::string out;
    for (;;) {
      const std::string k = Next();
      if (k == "end") return out;
      if (!out.empty()) out += ' ';
      out += k;
    }
  }
};

class RawInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signals::Install();
    signals::ResetForTest();
  }
  void TearDown() override { signals::ResetForTest(); }
};

TEST_F(RawInputTest, BytesBecomeKeys) {
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Keys;
  };
  const std::vector<Case> cases = {
      {"printable and high bytes", "a \x80\xff", "61 20 80 FF"},
      {"erase keys are Backspace", "\x7f\x08", "08 08"},
      {"CR is Enter, LF is the control key Ctrl-J", "\r\n\n", "0D 0A 0A"},
      {"Ctrl-C is Ctrl-Break", "x\x03y", "78 break 79"},
      {"editing control keys arrive as bytes", "\x13\x1a\x01\x04\x06", "13 1A 01 04 06"},
      {"lone Escape at the end", "\x1b", "1B"},
      {"Escape before Escape", "\x1b\x1b", "1B 1B"},
      {"Escape before a control byte", "\x1b\x03", "1B break"},
      {"cursor keys CSI", "\x1b[Ax\x1b[D", "ext 78 ext"},
      {"cursor keys SS3", "\x1bOA\x1bOB", "ext ext"},
      {"function keys SS3 and CSI", "\x1bOP\x1b[15~\x1b[24~", "ext ext ext"},
      {"keys with modifiers", "\x1b[1;5C\x1b[3;2~", "ext ext"},
      {"the Linux console's F1 and F5", "\x1b[[A\x1b[[E", "ext ext"},
      {"Home, End, Shift-Tab, rxvt's Ctrl-Insert", "\x1b[H\x1b[F\x1b[Z\x1b[2^", "ext ext ext ext"},
      {"Alt and a key is Escape and the key",
       "\x1b"
       "a"
       "b",
       "1B 61 62"},
      {"Escape, a key and Enter in one write", "\x1bx\r", "1B 78 0D"},
      {"Alt-[ and Alt-O followed by Enter", "\x1b[\r\x1bO\r", "1B 5B 0D 1B 4F 0D"},
      {"a cursor key and Enter in one write", "\x1b[A\r", "ext 0D"},
      {"a CSI with a final no key sends", "\x1b[12x", "1B 5B 31 32 78"},
      {"a character reported with its modifiers", "\x1b[27;5;120~",
       "1B 5B 32 37 3B 35 3B 31 32 30 7E"},
      {"paste brackets around pasted text", "\x1b[200~ab\x1b[201~", "ext 61 62 ext"},
      {"a keypad digit in application mode", "\x1bOq", "1B 4F 71"},
      {"the Linux console's sequence with an unknown last byte", "\x1b[[Z", "1B 5B 5B 5A"},
      {"a sequence broken by a control byte", "\x1b[1\x03", "1B 5B 31 break"},
      {"a sequence cut off by the end", "\x1b[1;", "1B 5B 31 3B"},
      {"Escape before a high byte", "\x1b\xe9", "1B E9"},
      {"Alt+Enter (ESC CR) is Enter", "\x1b\rx", "0D 78"},
      {"Escape, then Alt+Enter", "\x1b\x1b\r", "1B 0D"},
      {"Alt+Ctrl-J stays Escape and Ctrl-J", "\x1b\n", "1B 0A"},
  };
  for (const Case& c : cases) {
    PipeInput in;
    in.Write(c.Bytes);
    in.CloseWriter();
    EXPECT_EQ(in.AllKeys(), c.Keys) << c.Name;
  }
}

// Key sequences bunched in one read, as a terminal or the console sends them when keys come
// quickly or are typed ahead: each is decoded on its own, every pair of them in either order, and
// a run of all of them with typed keys between.
TEST_F(RawInputTest, BunchedKeySequencesAreDecodedOneByOne) {
  for (const auto& [name, bytes] : testsupport::BunchedPairs()) {
    PipeInput in;
    in.Write(bytes + "\r");
    in.CloseWriter();
    EXPECT_EQ(in.AllKeys(), "ext ext 0D") << name;
  }
  std::string run, expected;
  for (const testsupport::KeySequence& key : testsupport::ExtendedKeys()) {
    run += std::string(key.Bytes) + "x";
    expected += "ext 78 ";
  }
  PipeInput in;
  in.Write(run);
  in.CloseWriter();
  EXPECT_EQ(in.AllKeys() + " ", expected);
}

// A character the keyboard types in the system's encoding is one key, the PC's byte for it (a '?'
// where the PC has no glyph); bytes that are no character are a '?' each, and one cut off by the
// end is one '?'. Key sequences and control keys around them are what they are.
TEST_F(RawInputTest, CharactersOfTheKeyboardsEncodingAreOneKeyEach) {
  const OutsideEncoding utf8{.Utf8 = true};
  OutsideEncoding latin1;
  latin1.Upper[0xE9 - 0x80] = U'é';
  struct Case {
    const char* Name;
    const OutsideEncoding& Encoding;
    std::string Bytes;
    const char* Keys;
  };
  const std::vector<Case> cases = {
      {"é, ñ and a box corner", utf8, "é ñ╔", "82 20 A4 C9"},
      {"a letter the PC lacks", utf8, "日x", "3F 78"},
      {"Escape, then a character", utf8, "\x1bé", "1B 82"},
      {"keys and characters bunched", utf8, "\x1b[[Aé\x1b[A\r", "ext 82 ext 0D"},
      {"bytes that are no character", utf8, "\xc3\r\xa9", "3F 0D 3F"},
      {"a character cut off by the end", utf8, "a\xe6\x97", "61 3F"},
      {"Latin-1", latin1, "\xe9\xff", "82 3F"},
  };
  for (const Case& c : cases) {
    PipeInput in;
    in.Input.Encoding = &c.Encoding;
    in.Write(c.Bytes);
    in.CloseWriter();
    EXPECT_EQ(in.AllKeys(), c.Keys) << c.Name;
  }
}

// The rest of a character is waited for as long as the rest of a key sequence; what comes later
// is a key of its own.
TEST_F(RawInputTest, ACharacterCutOffByTheDelayIsAQuestionMark) {
  const OutsideEncoding utf8{.Utf8 = true};
  PipeInput in;
  in.Input.Encoding = &utf8;
  in.Write("\xc3");
  EXPECT_EQ(in.Next(), "3F");
  in.Write("\xa9");
  in.CloseWriter();
  EXPECT_EQ(in.AllKeys(), "3F");
}

// An Escape with nothing after it stands alone once the delay is over; what comes later is new
// keys.
TEST_F(RawInputTest, EscapeAloneThenBracketIsThreeKeys) {
  PipeInput in;
  in.Write("\x1b");
  EXPECT_EQ(in.Next(), "1B");
  in.Write("[A");
  in.CloseWriter();
  EXPECT_EQ(in.AllKeys(), "5B 41");
}

// A sequence that stops short of a known key when the delay is over is Escape and its bytes typed.
TEST_F(RawInputTest, ASequenceCutOffByTheDelayIsTyped) {
  PipeInput in;
  in.Write("\x1b[1");
  EXPECT_EQ(in.Next(), "1B");
  in.Write("A");
  in.CloseWriter();
  EXPECT_EQ(in.AllKeys(), "5B 31 41");
}

// The keys a terminal's bytes become, read as a line: the reply the operator's bytes give.
class RawKeysDevice : public console::TestDevice {
 public:
  explicit RawKeysDevice(RawInput& input) : Input(input) {}
  console::Key ReadKey() override {
    console::Key k;
    while (!ReadRawKey(Input, k)) {
    }
    return k;
  }
  RawInput& Input;
};

TEST_F(RawInputTest, AmbiguousBytesNeverGiveAnEmptierReply) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Reply;
  };
  const std::vector<Case> cases = {
      {"Escape, x, Enter bunched", "\x1bx\r", "x"},
      {"Escape and Enter", "\x1b\r", ""},
      {"a cursor key and Enter", "\x1b[A\r", ""},
      {"a function key, a key, Enter", "\x1b[15~y\r", "y"},
      {"an unknown sequence and Enter", "\x1b[12x\r", "[12x"},
      {"Alt-[ and Enter", "\x1b[\r", "["},
      {"text, then Escape erases it", "abc\x1b\x1b\r", ""},
      {"text, then Alt+Enter keeps it", "n\x1b\r", "n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PipeInput in;
    in.Write(c.Bytes);
    in.CloseWriter();
    RawKeysDevice device(in.Input);
    device.Initial = console::BlankScreen(0x07, 1, 1);
    console::Start(device);
    EXPECT_EQ(console::ReadLine(), c.Reply);
    EXPECT_FALSE(console::InputClosed());
  }
}

TEST_F(RawInputTest, EndOfInputStays) {
  PipeInput in;
  in.CloseWriter();
  EXPECT_EQ(in.Next(), "end");
  EXPECT_EQ(in.Next(), "end");
}

TEST_F(RawInputTest, TakeBreakKeepsKeysWithoutCtrlC) {
  PipeInput in;
  in.Write("ab\x1b[A");
  EXPECT_FALSE(TakeRawBreak(in.Input));
  in.Write("c");
  in.CloseWriter();
  EXPECT_EQ(in.AllKeys(), "61 62 ext 63");
}

TEST_F(RawInputTest, TakeBreakDropsEveryKeyTypedAhead) {
  PipeInput in;
  in.Write(
      "ab\x03"
      "cd");
  EXPECT_TRUE(TakeRawBreak(in.Input));
  EXPECT_FALSE(TakeRawBreak(in.Input));
  in.CloseWriter();
  EXPECT_EQ(in.AllKeys(), "");
}

// Every signal wakes a blocked read without a key and is left for the caller to look at; the key
// typed before it is still there for the next read.
TEST_F(RawInputTest, ASignalWakesTheWaitWithoutAKey) {
  struct Case {
    int Signal;
    bool (*Recorded)();
  };
  const Case cases[] = {
      {SIGINT, [] { return signals::TakeInterrupt(); }},
      {SIGTERM, [] { return signals::PendingStop() == SIGTERM; }},
      {SIGHUP, [] { return signals::PendingStop() == SIGHUP; }},
      {SIGWINCH, [] { return signals::TakeResize(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Signal);
    signals::ResetForTest();
    PipeInput in;
    raise(c.Signal);
    console::Key k;
    EXPECT_FALSE(ReadRawKey(in.Input, k));
    EXPECT_TRUE(c.Recorded());
    in.Write("z");
    EXPECT_EQ(in.Next(), "7A");
  }
}

// A Ctrl-C typed ahead is a break however the signals stand, and SIGINT alone is none: the
// platform tells of SIGINT, the keys of Ctrl-C.
TEST_F(RawInputTest, TakeBreakLooksOnlyAtTheKeys) {
  PipeInput in;
  in.Write("ab");
  raise(SIGINT);
  EXPECT_FALSE(TakeRawBreak(in.Input));
  EXPECT_TRUE(signals::TakeInterrupt());
  in.CloseWriter();
  EXPECT_EQ(in.AllKeys(), "61 62");
}

// On a real terminal, the signal and flow-control keys reach the program as bytes, and leaving
// raw mode (once or twice) gives back the modes as found.
TEST_F(RawInputTest, RawModeOnAPseudoTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_lflag & ISIG, 0u) << "a fresh pty should start in cooked mode";

  RawInput in;
  ASSERT_TRUE(EnterRawMode(in, slave));
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL), 0u);

  const std::string typed = "\x03\x13\x11\x1a\x1c\x7f\r";
  ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));
  // Read up to the Enter, which comes through in cooked mode too, so a fault shows as a mismatch.
  std::string keys;
  for (int i = 0; i < 20; ++i) {
    console::Key k;
    while (!ReadRawKey(in, k)) {
    }
    keys += (i ? " " : "") + Show(k);
    if (k.Kind == console::KeyKind::Byte && k.Byte == 0x0D) break;
  }
  EXPECT_EQ(keys, "break 13 11 1A 1C 08 0D");

  LeaveRawMode(in);
  LeaveRawMode(in);
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameModes(before, after));

  // The input ends when the other side hangs up.
  RawInput again;
  AttachRawInput(again, slave);
  close(master);
  console::Key k;
  while (!ReadRawKey(again, k)) {
  }
  EXPECT_EQ(Show(k), "end");
  close(slave);
}

// What was typed before raw mode began went through the terminal's cooked modes: there ICRNL made
// Enter's CR an LF, which is read back as Enter; a line not yet ended is kept as typed. A Ctrl-J
// typed once raw mode is on stays Ctrl-J, and without ICRNL an LF typed before stays one too.
TEST_F(RawInputTest, KeysTypedBeforeRawModeKeepTheirEnter) {
  struct Case {
    const char* Name;
    bool MapsCrToLf;     // the terminal's ICRNL before raw mode
    std::string Before;  // typed while the terminal was cooked
    std::string After;   // typed once raw mode is on
    const char* Keys;    // up to the last key typed
  };
  const std::vector<Case> cases = {
      {"Enter typed ahead", true, "\r", "z", "0D 7A"},
      {"a reply and Enter typed ahead", true, "x\r", "z", "78 0D 7A"},
      {"a line not ended", true, "ab", "\r", "61 62 0D"},
      {"Ctrl-J typed later", true, "\r", "\n", "0D 0A"},
      {"no ICRNL: an LF typed ahead is Ctrl-J", false, "\n", "z", "0A 7A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(slave, &modes), 0);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // nothing echoed back into the test's way
    if (c.MapsCrToLf) {
      modes.c_iflag |= ICRNL;
    } else {
      modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    }
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
    ASSERT_EQ(write(master, c.Before.data(), c.Before.size()), ssize_t(c.Before.size()));
    // The terminal has taken the bytes in (and mapped them) once the slave side sees them.
    pollfd ready{slave, POLLIN, 0};
    if (c.Before.find_first_of("\r\n") != std::string::npos) {
      ASSERT_EQ(poll(&ready, 1, 5000), 1);
    }
    RawInput in;
    ASSERT_TRUE(EnterRawMode(in, slave));
    ASSERT_EQ(write(master, c.After.data(), c.After.size()), ssize_t(c.After.size()));
    std::string keys;
    const std::size_t count = std::string(c.Keys).size() / 3 + 1;
    for (std::size_t i = 0; i < count; ++i) {
      console::Key k;
      while (!ReadRawKey(in, k)) {
      }
      keys += (i ? " " : "") + Show(k);
    }
    EXPECT_EQ(keys, c.Keys);
    LeaveRawMode(in);
    close(master);
    close(slave);
  }
}

TEST_F(RawInputTest, EnterRawModeRefusesAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RawInput in;
  EXPECT_FALSE(EnterRawMode(in, fds[0]));
  LeaveRawMode(in);  // harmless without raw mode
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace posix
