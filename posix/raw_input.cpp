// Raw mode on a terminal and the decoding of its bytes into keys.
#include "posix/raw_input.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "posix/fd_io.h"
#include "posix/platform.h"
#include "posix/signals.h"

namespace posix {

using console::OutsideChar;
using console::OutsideEncoding;

namespace {

constexpr std::uint8_t Esc = 0x1B;

// One key taken from the front of the pending bytes; Length 0 means more bytes may complete it.
struct Decoded {
  console::Key Value{};
  std::size_t Length = 0;
};

// An ordinary key, and a key with no byte of its own.
console::Key ByteKey(std::uint8_t byte) { return console::Key{console::KeyKind::Byte, byte}; }
console::Key ExtendedKey() { return console::Key{console::KeyKind::Extended, 0}; }

// Whether `b` is one of the bytes of `set` (a NUL byte never is).
bool IsOneOf(std::string_view set, std::uint8_t b) {
  return set.find(static_cast<char>(b)) != std::string_view::npos;
}

// A parameter byte of a key sequence: the digits and separators of a key's number and modifiers.
bool IsParameter(std::uint8_t b) { return (b >= '0' && b <= '9') || b == ';'; }

// The final bytes of the cursor, editing and function keys that terminals send after CSI (ESC [):
// arrows, Home, End, the keypad's centre, F1-F4, Shift-Tab, and the numbered keys ending in '~'
// (or '^', '$', '@' with Ctrl, Shift or both on some terminals).
bool IsCsiFinal(std::uint8_t b, bool hasParameters) {
  if (IsOneOf("ABCDEFGHPQRSZ~", b)) return true;
  return hasParameters && (b == '^' || b == '$' || b == '@');
}

// The final bytes of the same keys after SS3 (ESC O): arrows, Home, End, the keypad's centre and
// F1-F4. The keypad's application-mode digits and signs (ESC O p and the like) are not among them:
// those are typed characters, and a typed character must never vanish.
bool IsSs3Final(std::uint8_t b) { return IsOneOf("ABCDEFHPQRS", b); }

// Whether `bytes` (count bytes, count > 0) open with a key sequence the decoder knows: Length is
// that sequence's length, or 0 while the bytes so far may still grow into one. A sequence that
// cannot be one (or stops short with `final`) gives Length 0 and Known false.
struct Match {
  bool Known = false;
  std::size_t Length = 0;
};

Match MatchSequence(const std::uint8_t* bytes, std::size_t count, bool final) {
  const Match unknown{};
  const Match partial{true, 0};
  if (count < 2) return final ? unknown : partial;
  const std::uint8_t kind = bytes[1];
  if (kind != '[' && kind != 'O') return unknown;
  // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
  if (kind == '[' && count >= 3 && bytes[2] == '[') {
    if (count == 3) return final ? unknown : partial;
    return bytes[3] >= 'A' && bytes[3] <= 'E' ? Match{true, 4} : unknown;
  }
  std::size_t i = 2;
  while (i < count && IsParameter(bytes[i])) ++i;
  if (i == count) return final ? unknown : partial;
  const bool known = kind == '[' ? IsCsiFinal(bytes[i], i > 2) : IsSs3Final(bytes[i]);
  // ESC [ 27 ; modifiers ; code ~ is a typed character with its modifiers (a terminal that reports
  // other keys so), not a cursor or function key.
  const bool typedCharacter =
      kind == '[' && bytes[i] == '~' && i >= 5 && std::memcmp(bytes + 2, "27;", 3) == 0;
  return known && !typedCharacter ? Match{true, i + 1} : unknown;
}

// The key at the front of `bytes` (count > 0), or Length 0 while more bytes may complete it. A
// cursor or function key sequence the decoder knows is one extended key. Any other Escape is the
// Escape key alone, and what follows it reads as keys of its own: Alt and a key is Escape and the
// key, and a sequence the decoder does not know (or one cut off) is Escape and its bytes typed.
// So a doubt about what was pressed never leaves the line emptier than the keys that were sent.
// A character of the keyboard's encoding is one key, its PC byte (or '?'); bytes that are no
// character are a '?' each.
Decoded DecodeFront(const OutsideEncoding* encoding, const std::uint8_t* bytes, std::size_t count,
                    bool final) {
  const std::uint8_t b = bytes[0];
  if (b >= 0x80 && encoding != nullptr) {
    const OutsideChar c = DecodeFront(*encoding, bytes, count, final);
    return Decoded{ByteKey(c.Pc), c.Length};
  }
  if (b != Esc) {
    switch (b) {
      case 0x7F:
      case 0x08:
        return Decoded{ByteKey(0x08), 1};
      case 0x03:
        return Decoded{console::Key{console::KeyKind::Break, 0}, 1};
      default:
        return Decoded{ByteKey(b), 1};
    }
  }
  // Alt+Enter: the terminal sends ESC before the CR, and the key is still Enter. Read as Escape
  // and then Enter, it would erase the line and confirm an empty reply the operator never typed.
  if (count >= 2 && bytes[1] == 0x0D) return Decoded{ByteKey(0x0D), 2};
  const Match m = MatchSequence(bytes, count, final);
  if (m.Known && m.Length == 0) return Decoded{ByteKey(Esc), 0};
  if (m.Known) return Decoded{ExtendedKey(), m.Length};
  return Decoded{ByteKey(Esc), 1};
}

// Takes `length` bytes off the front of the pending bytes.
void Consume(RawInput& in, std::size_t length) {
  std::memmove(in.Pending, in.Pending + length, in.Count - length);
  in.Count -= length;
}

// Reads what the input holds now into the pending bytes, as far as they have room.
// Returns the number of bytes read; marks the input ended at its end or on EIO.
std::size_t ReadAvailable(RawInput& in) {
  std::size_t total = 0;
  while (!in.Ended && in.Count < sizeof in.Pending) {
    pollfd fd{in.Fd, POLLIN, 0};
    const int ready = poll(&fd, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if ((fd.revents & POLLNVAL) != 0) {
      in.Ended = true;
      break;
    }
    const ssize_t n = read(in.Fd, in.Pending + in.Count, sizeof in.Pending - in.Count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      in.Ended = true;
      break;
    }
    in.Count += static_cast<std::size_t>(n);
    total += static_cast<std::size_t>(n);
  }
  return total;
}

enum class Wait { Bytes, Timeout, Signal, Ended };

// Waits up to `timeoutMs` (-1: without end) for input or a signal, and reads what came.
Wait WaitForInput(RawInput& in, int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{in.Fd, POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
    const nfds_t n = fds[1].fd < 0 ? 1 : 2;
    const int ready = poll(fds, n, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) return Wait::Signal;
      in.Ended = true;
      return Wait::Ended;
    }
    if (ready == 0) return Wait::Timeout;
    if (n == 2 && (fds[1].revents & POLLIN) != 0) {
      signals::DrainWake();
      return Wait::Signal;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    if (in.Count >= sizeof in.Pending) return Wait::Bytes;
    if (ReadAvailable(in) > 0) return Wait::Bytes;
    if (in.Ended) return Wait::Ended;
    // Readable but nothing there (a spurious wake-up): wait again.
  }
}

}  // namespace

// The keys read here are also watched while the clock waits for the next second, so that a key
// typed then (Ctrl-C above all) ends the wait at once.
void AttachRawInput(RawInput& input, int fd) {
  input.Fd = fd;
  posix::WatchKeysInClockWaits(fd);
  input.Ended = false;
  input.Count = 0;
}

// Bytes typed before raw mode began went through the terminal's cooked modes, where ICRNL made
// the Enter key's CR an LF. They are read at once, while nearly nothing typed since can be among
// them, and each LF among them is taken back to the CR it was, so that an Enter typed while the
// shell still had the terminal counts as Enter, as any key typed during the title does. A Ctrl-J
// typed from here on stays Ctrl-J.
namespace {
void TakeTypedBeforeRawMode(RawInput& in, const termios& found) {
  ReadAvailable(in);
  if ((found.c_iflag & ICRNL) == 0 || (found.c_iflag & IGNCR) != 0) return;
  for (std::size_t i = 0; i < in.Count; ++i)
    if (in.Pending[i] == 0x0A) in.Pending[i] = 0x0D;
}
}  // namespace

bool EnterRawMode(RawInput& input, int fd) {
  termios found{};
  if (isatty(fd) != 1 || tcgetattr(fd, &found) != 0) return false;
  AttachRawInput(input, fd);
  input.Saved = found;
  input.ModesSaved = true;
  if (!ReapplyRawMode(input)) {
    input.ModesSaved = false;
    return false;
  }
  TakeTypedBeforeRawMode(input, found);
  return true;
}

bool ReapplyRawMode(RawInput& input) {
  if (!input.ModesSaved) return false;
  termios raw{};
  if (tcgetattr(input.Fd, &raw) != 0) return false;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP |
                                        BRKINT | PARMRK);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (!SetModes(input.Fd, raw)) return false;
  input.Raw = raw;
  input.RawOn = true;
  return true;
}

void LeaveRawMode(RawInput& input) {
  if (!input.ModesSaved || !input.RawOn) return;
  input.RawOn = false;
  SetModes(input.Fd, input.Saved);
}

// Throws away every byte typed ahead, pending or still in the input. A terminal's queue is
// flushed, since in its cooked mode a read sees nothing of a line not yet ended.
void DropTypedAhead(RawInput& in) {
  in.Count = 0;
  if (isatty(in.Fd) == 1) {
    tcflush(in.Fd, TCIFLUSH);
    return;
  }
  while (ReadAvailable(in) > 0) in.Count = 0;
  in.Count = 0;
}

bool ReadRawKey(RawInput& input, console::Key& key) {
  for (;;) {
    if (input.Count > 0) {
      // A full buffer cannot wait for more: what it holds is taken as it stands.
      const bool final = input.Ended || input.Count == sizeof input.Pending;
      const Decoded d = DecodeFront(input.Encoding, input.Pending, input.Count, final);
      if (d.Length > 0) {
        Consume(input, d.Length);
        key = d.Value;
        return true;
      }
    } else if (input.Ended) {
      key = console::Key{console::KeyKind::EndOfInput, 0};
      return true;
    }
    // An unfinished sequence waits a short while for the rest; otherwise wait for the next key.
    const bool partial = input.Count > 0;
    switch (WaitForInput(input, partial ? input.EscapeDelayMs : -1)) {
      case Wait::Bytes:
      case Wait::Ended:
        break;
      case Wait::Signal:
        return false;
      case Wait::Timeout: {
        const Decoded d = DecodeFront(input.Encoding, input.Pending, input.Count, true);
        Consume(input, d.Length);
        key = d.Value;
        return true;
      }
    }
  }
}

bool TakeRawBreak(RawInput& input) {
  ReadAvailable(input);
  if (std::memchr(input.Pending, 0x03, input.Count) != nullptr) {
    DropTypedAhead(input);
    return true;
  }
  return false;
}

}  // namespace posix
