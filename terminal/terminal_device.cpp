// The terminal device: the frames the console hands it drawn by the frame writer (terminfo decides
// every sequence), keys from raw mode (or a reply from a pipe or a file), and the one exit path
// that gives the terminal back.
#include "terminal/terminal_device.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>

#include "console/stream_device.h"
#include "posix/fd_io.h"
#include "posix/raw_input.h"
#include "posix/signals.h"
#include "posix/stream_port.h"
#include "posix/system_encoding.h"
#include "terminal/frame_writer.h"
#include "terminal/terminfo.h"

namespace terminal {

using console::Columns;
using console::Device;
using console::Key;
using console::KeyKind;
using console::OutsideEncoding;
using console::OutsideText;
using console::Rows;
using console::RunEnd;
using console::Screen;
using console::StreamReply;
using posix::FdStreamPort;

std::string LeaveBytes(const TerminalProfile& p, bool altScreen, int lines, int columns, int row,
                       int column) {
  // The colours too (op): on an entry whose sgr0 leaves them, the shell would go on in the last
  // frame's background. The whole terminal as the scroll region and automatic margins on,
  // whatever the last frame (or one cut short) left set.
  std::string bytes = Padded(p[Cap::Sgr0]) + Padded(p[Cap::Op]);
  // Setting the region homes the cursor: where nothing else puts it back (no alternate screen,
  // no place given), it is saved around the region, or the region is left to the terminal.
  const std::string region = Filled(p[Cap::Csr], 0, lines - 1);
  if (altScreen || row >= 0) {
    bytes += region;
  } else if (p[Cap::Sc] && p[Cap::Rc]) {
    bytes += Padded(p[Cap::Sc]) + region + Padded(p[Cap::Rc]);
  }
  bytes += Padded(p[Cap::Smam]) + Padded(p[Cap::Cnorm]);
  if (altScreen) return bytes + Padded(p[Cap::Rmcup]);
  if (row < 0) return bytes + "\r\n";
  return bytes + Filled(p[Cap::Cup], std::min(row, lines - 1), std::min(column, columns - 1));
}

namespace {

// Copies `bytes` into a fixed buffer of a restore record, as far as it has room.
template <std::size_t N>
std::size_t CopyInto(char (&buffer)[N], const std::string& bytes) {
  const std::size_t length = std::min(bytes.size(), N);
  std::memcpy(buffer, bytes.data(), length);
  return length;
}

class TerminalDevice : public console::Device {
 public:
  ~TerminalDevice() override;
  // Sets the terminal up; false (and the terminal as it was) when it cannot be.
  bool Open();

  void Draw(const console::Screen& screen) override;
  console::Key ReadKey() override;
  bool TakeBreak() override;
  void Tone(unsigned hz) override;
  void Bell() override;
  void Finish(const Screen& screen, const RunEnd& end, std::string_view trailing,
              const Screen& beforeTrailing) override;
  void LateLine(std::string_view line) override;

 private:
  void PrepareEmergency();
  void FollowSignals();
  void WriteTrailing(std::string_view trailing);
  void Exit(const console::Screen* screen);

  posix::RawInput Input;  // the keys, where standard input is the terminal
  // The reply, where standard input is a pipe or a file: read as the stream device reads it.
  posix::FdStream ReplyStream;
  std::unique_ptr<StreamReply> Reply;
  bool Active = false;     // set up and not yet given back
  bool AltScreen = false;  // the terminal keeps the operator's screen while we draw
  bool Sent = false;       // the terminal has been sent a frame
  std::string Pending;     // goes out in front of the first frame: the alternate screen
  FrameWriter Writer;
  // What the crash and stop handlers write and put back: two records, so that the one registered
  // never changes while the other is worked out for a new size.
  std::array<posix::signals::EmergencyRestore, 2> Emergencies{};
  std::size_t Registered = 1;  // the other one is worked out first
};

// A run that never reached Finish still gives the terminal back.
TerminalDevice::~TerminalDevice() { Exit(nullptr); }

// The terminal's size, or nothing where it does not say.
bool TerminalSize(int& lines, int& columns) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return false;
  lines = size.ws_row;
  columns = size.ws_col;
  return true;
}

bool TerminalDevice::Open() {
  // Our handlers: SIGINT, SIGTERM, SIGWINCH and SIGTSTP are ours. Raw mode takes Ctrl-Z as a
  // byte; a SIGTSTP sent by kill gives the terminal back around the stop.
  posix::signals::Install();
  // The C library's widths of characters are the terminal's, and so is the encoding of its
  // glyphs and keys.
  std::setlocale(LC_CTYPE, "");
  const OutsideEncoding& encoding = posix::SystemEncoding();

  // A type without a terminfo entry (TERM unset or unknown), or one that cannot address the
  // cursor, leaves the terminal to the stream, untouched.
  if (!terminal::LoadTerminfo(nullptr, STDOUT_FILENO)) return false;
  // The terminal's modes stay as found where the keys do not come from it.
  const bool keysFromTerminal = isatty(STDIN_FILENO) == 1;
  if (StringCap("cup") == nullptr ||
      (keysFromTerminal && !posix::EnterRawMode(Input, STDIN_FILENO))) {
    terminal::UnloadTerminfo();
    return false;
  }
  Input.Encoding = &encoding;
  if (!keysFromTerminal) Reply = std::make_unique<StreamReply>(FdStreamPort(ReplyStream));
  Active = true;
  AltScreen = StringCap("smcup") != nullptr && StringCap("rmcup") != nullptr;
  termios modes{};
  const bool lineFeedReturns = tcgetattr(STDOUT_FILENO, &modes) == 0 &&
                               (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
  terminal::SetUpWriter(Writer, encoding, lineFeedReturns);
  int lines = Rows, columns = Columns;
  TerminalSize(lines, columns);
  ResizeWriter(Writer, lines, columns);
  if (AltScreen) Pending = Padded(Writer.Profile[Cap::Smcup]);
  PrepareEmergency();
  return true;
}

// The bytes and modes of the crash and stop handlers, worked out now through tputs: a handler may
// call nothing that allocates. Giving the terminal back: the way out (LeaveBytes, with a line end
// where there is no alternate screen), the modes as found. Taking it again after a stop: raw mode
// and the alternate screen; the next frame is drawn whole. Worked out again for a new size.
void TerminalDevice::PrepareEmergency() {
  const std::size_t next = 1 - Registered;
  posix::signals::EmergencyRestore& Emergency = Emergencies[next];
  const std::string bytes =
      LeaveBytes(Writer.Profile, AltScreen, Writer.Shown.Head.Lines, Writer.Shown.Head.Cols);
  Emergency.Length = CopyInto(Emergency.Bytes, bytes);
  Emergency.ResumeLength =
      AltScreen ? CopyInto(Emergency.ResumeBytes, Padded(Writer.Profile[Cap::Smcup])) : 0;
  Emergency.OutputFd = STDOUT_FILENO;
  Emergency.ModesFd = Input.RawOn ? Input.Fd : -1;
  Emergency.Modes = Input.Saved;
  Emergency.HasRunModes = Input.RawOn;
  Emergency.RunModes = Input.Raw;
  posix::signals::RegisterEmergency(&Emergency);
  Registered = next;
}

// A resize, or the run going on after a stop (the terminal may show anything by then, and may
// have changed its size meanwhile): the next frame clears the terminal and draws everything.
void TerminalDevice::FollowSignals() {
  const bool resized = posix::signals::TakeResize();
  const bool resumed = posix::signals::TakeResume();
  if (!resized && !resumed) return;
  int lines = Writer.Shown.Head.Lines, columns = Writer.Shown.Head.Cols;
  TerminalSize(lines, columns);
  ResizeWriter(Writer, lines, columns);
  PrepareEmergency();  // the way out's region is the terminal's new height
}

// Brings the terminal up to date with `screen`: the writer's bytes, in one write.
void TerminalDevice::Draw(const console::Screen& screen) {
  if (!Active) return;
  FollowSignals();
  std::string bytes = std::move(Pending);
  Pending.clear();
  bytes += WriteFrame(Writer, screen);
  Sent = true;
  posix::WriteAll(STDOUT_FILENO, bytes);
}

// Waits for a key; a signal (a resize among them) wakes the wait without one, and the console
// looks at it and hands over a frame.
Key TerminalDevice::ReadKey() {
  if (!Active) return Key{KeyKind::EndOfInput, 0};
  if (Reply != nullptr) return Reply->ReadKey();
  Key key;
  if (!posix::ReadRawKey(Input, key)) return Key{KeyKind::None, 0};
  return key;
}

// Ctrl-C typed ahead (at a terminal on the input; Ctrl-C at this terminal is SIGINT otherwise).
bool TerminalDevice::TakeBreak() {
  if (Reply != nullptr) return Reply->TakeBreak();
  return posix::TakeRawBreak(Input);
}

// A terminal cannot play a tone of its own pitch: its bell stands for the start of the tone,
// and has no length to stop.
void TerminalDevice::Tone(unsigned hz) {
  if (hz != 0) Bell();
}

// A BEL byte in the text: the terminal's bell, or its flash where it has none.
void TerminalDevice::Bell() {
  if (!Active) return;
  const TerminalProfile& p = Writer.Profile;
  posix::WriteAll(STDOUT_FILENO, Padded(p[Cap::Bel] ? p[Cap::Bel] : p[Cap::Flash]));
}

// After a stop signal the operator's screen comes back untouched; after a normal end or Ctrl-Break
// the farewell or "^C" stands below the operator's cursor, as on the PC.
void TerminalDevice::Finish(const console::Screen& screen, const console::RunEnd& end,
                            std::string_view trailing, const console::Screen&) {
  if (!Active) return;
  Exit(&screen);
  if (AltScreen && Sent && end.Kind != console::EndKind::Signal && !trailing.empty())
    WriteTrailing(trailing);
}

// Below what the terminal was given back with, in its encoding.
void TerminalDevice::LateLine(std::string_view line) {
  Device::LateLine(OutsideText(posix::SystemEncoding(), line));
}

// The text written after the last screen-addressed operation, in the glyphs of the screen.
void TerminalDevice::WriteTrailing(std::string_view trailing) {
  posix::WriteAll(STDOUT_FILENO, console::TrailingForDisplay<std::string>(
                                     trailing, [&](std::uint8_t byte) -> const std::string& {
                                       return Writer.Profile.GlyphBytes[byte];
                                     }));
}

// The one way out: the handlers let go of the terminal first (a stop now must not take it again),
// the last frame where there is no alternate screen, then in one write the default attributes,
// the cursor shown and the alternate screen left (without one, the cursor where the model has
// it, so that the shell goes on below), keys typed ahead dropped so that the shell does not run
// them, the modes as found; or the reply's input given back. Idempotent.
void TerminalDevice::Exit(const Screen* screen) {
  if (!Active) return;
  posix::signals::RegisterEmergency(nullptr);
  if (!AltScreen && screen != nullptr) Draw(*screen);
  Active = false;
  if (Sent) {
    const int row = screen != nullptr ? screen->CursorRow - 1 : -1;
    const int column = screen != nullptr ? screen->CursorColumn - 1 : -1;
    posix::WriteAll(STDOUT_FILENO, LeaveBytes(Writer.Profile, AltScreen, Writer.Shown.Head.Lines,
                                              Writer.Shown.Head.Cols, row, column));
  }
  if (Reply != nullptr) {
    Reply->Finish();
  } else {
    posix::DropTypedAhead(Input);
    posix::LeaveRawMode(Input);
  }
  terminal::UnloadTerminfo();
}

}  // namespace

std::unique_ptr<Device> OpenTerminalDevice() {
  if (isatty(STDOUT_FILENO) != 1) return nullptr;
  // Default-initialised: the writer's tables are set up by Open, not zeroed first.
  std::unique_ptr<TerminalDevice> device(new TerminalDevice);
  if (!device->Open()) return nullptr;
  return device;
}

}  // namespace terminal
