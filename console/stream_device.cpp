// The stream device: a teletype on standard output and line input from standard input.
#include "console/stream_device.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "console/fd_io.h"
#include "console/real_clock.h"
#include "console/signals.h"

namespace console {

StreamDevice::StreamDevice(int inputFd, int outputFd, int errorFd)
    : InputFd(inputFd), OutputFd(outputFd), ErrorFd(errorFd), ErrorIsTerminal(isatty(errorFd) == 1) {
  signals::Install();
}

void StreamDevice::Changed(const Screen&, Change) {}

void StreamDevice::Text(std::string_view bytes) { WriteAll(OutputFd, bytes); }

// Waits for input or a signal; a signal comes back as -1 so that the caller can act on it.
int StreamDevice::FillInput() {
  for (;;) {
    pollfd fds[2] = {{InputFd, POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, fds[1].fd < 0 ? 1 : 2, -1);
    if (ready < 0 && errno != EINTR) return 0;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      signals::DrainWake();
      return -1;  // a signal: the caller looks at what it was
    }
    if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = read(InputFd, Buffer, sizeof Buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return 0;
    BufferStart = 0;
    BufferEnd = static_cast<std::size_t>(n);
    return static_cast<int>(n);
  }
}

// One byte of the input as a key: CR, LF and CR LF each end the line as Enter.
Key StreamDevice::ReadKey(const Screen&) {
  for (;;) {
    if (signals::TakeInterrupt()) return Key{KeyKind::Break, 0, 0};
    if (int stop = signals::PendingStop(); stop != 0) return Key{KeyKind::Stop, 0, stop};
    if (InputEnded) return Key{KeyKind::EndOfInput, 0, 0};
    if (BufferStart == BufferEnd) {
      const int got = FillInput();
      if (got < 0) continue;
      if (got == 0) {
        InputEnded = true;
        continue;
      }
    }
    const std::uint8_t byte = Buffer[BufferStart++];
    const bool afterCR = LastWasCR;
    LastWasCR = byte == '\r';
    if (byte == '\n' && afterCR) continue;
    if (byte == '\r' || byte == '\n') return Key{KeyKind::Byte, 0x0D, 0};
    return Key{KeyKind::Byte, byte, 0};
  }
}

int StreamDevice::PendingStop() { return signals::PendingStop(); }

bool StreamDevice::TakeBreak() { return signals::TakeInterrupt(); }

ClockTime StreamDevice::ReadClock() { return RealClock(); }

CalendarDate StreamDevice::ReadDate() { return RealDate(); }

// A pipe has no speaker; a terminal on standard error still gets its bell.
void StreamDevice::ToneOn(unsigned) {
  if (ErrorIsTerminal) WriteAll(ErrorFd, "\a");
}

void StreamDevice::ToneOff() {}

// A BEL byte in the text has already gone out with it.
void StreamDevice::Bell() {}

void StreamDevice::Finish(const Screen&, int) {}

}  // namespace console
