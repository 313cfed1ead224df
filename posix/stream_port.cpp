// Reading and writing the stream device's descriptors: a read that a signal can wake, writes that
// go out whole, and a terminal on the input kept from echoing and editing what the program echoes
// and edits itself.
#include "posix/stream_port.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "posix/fd_io.h"

namespace console {
namespace {

// Waits for input or a signal; a signal comes back as -1 so that the console can act on it.
// A terminal's erase key (and DEL, which most erase keys send) becomes Backspace, since the
// terminal's own line editing is off.
long ReadStream(void* context, std::uint8_t* bytes, std::size_t size) {
  const FdStream& s = *static_cast<FdStream*>(context);
  for (;;) {
    pollfd fds[2] = {{s.InputFd, POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, fds[1].fd < 0 ? 1 : 2, -1);
    if (ready < 0 && errno != EINTR) return 0;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      signals::DrainWake();
      return -1;
    }
    if (ready < 0) return -1;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    const ssize_t n = read(s.InputFd, bytes, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return 0;
    if (s.InputIsTerminal) {
      for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == s.EraseKey || bytes[i] == 0x7F) bytes[i] = 0x08;
      }
    }
    return static_cast<long>(n);
  }
}

void WriteStream(void* context, std::string_view bytes) {
  WriteAll(static_cast<FdStream*>(context)->OutputFd, bytes);
}

// A pipe has no speaker; a terminal on standard error still gets its bell.
void AlertStream(void* context) {
  const FdStream& s = *static_cast<FdStream*>(context);
  if (s.ErrorIsTerminal) WriteAll(s.ErrorFd, "\a");
}

// Sets `modes` on `fd`, through interruptions; false when they cannot be set.
bool SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// A terminal on the input: its modes as found are kept (and registered for the signal handlers),
// and echo and line editing go off, so that each key shows once, as the program echoes it.
// Signal keys stay: Ctrl-C is SIGINT, Ctrl-Z stops the run as job control does.
void QuietTerminal(FdStream& s) {
  termios found{};
  if (isatty(s.InputFd) != 1 || tcgetattr(s.InputFd, &found) != 0) return;
  termios quiet = found;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  if (!SetModes(s.InputFd, quiet)) return;
  s.InputIsTerminal = true;
  if (found.c_cc[VERASE] != _POSIX_VDISABLE) s.EraseKey = found.c_cc[VERASE];
  s.Restore.ModesFd = s.InputFd;
  s.Restore.Modes = found;
  s.Restore.HasRunModes = true;
  s.Restore.RunModes = quiet;
  signals::RegisterEmergency(&s.Restore);
}

// The terminal's modes as found, and the keys typed past the reply thrown away, so that the shell
// does not run them.
void FinishStream(void* context) {
  FdStream& s = *static_cast<FdStream*>(context);
  if (!s.InputIsTerminal) return;
  signals::RegisterEmergency(nullptr);
  SetModes(s.InputFd, s.Restore.Modes);
  tcflush(s.InputFd, TCIFLUSH);
  s.InputIsTerminal = false;
}

}  // namespace

StreamPort FdStreamPort(FdStream& stream, int inputFd, int outputFd, int errorFd) {
  stream = FdStream{};
  stream.InputFd = inputFd;
  stream.OutputFd = outputFd;
  stream.ErrorFd = errorFd;
  stream.ErrorIsTerminal = isatty(errorFd) == 1;
  signals::Install();
  QuietTerminal(stream);
  return StreamPort{&stream, ReadStream, WriteStream, AlertStream, FinishStream};
}

}  // namespace console
