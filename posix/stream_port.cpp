// Reading and writing the stream device's descriptors: a read that a signal can wake, writes that
// go out whole, a terminal on the input kept from echoing and editing what the program echoes
// and edits itself, and the bytes both ways in the system's encoding.
#include "posix/stream_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "posix/fd_io.h"
#include "posix/system_encoding.h"

namespace posix {
namespace {

// A terminal's erase key (and DEL, which most erase keys send) becomes Backspace, since the
// terminal's own line editing is off.
void EraseKeysToBackspace(const FdStream& s, std::uint8_t* bytes, ssize_t n) {
  if (!s.InputIsTerminal) return;
  for (ssize_t i = 0; i < n; ++i) {
    if (bytes[i] == s.EraseKey || bytes[i] == 0x7F) bytes[i] = 0x08;
  }
}

// Waits for input or a signal; a signal comes back as -1 so that the console can act on it. An
// input that cannot be sought back over is read a byte at a time.
long ReadStream(void* context, std::uint8_t* bytes, std::size_t size) {
  const FdStream& s = *static_cast<FdStream*>(context);
  using Kind = FdStream::InputKind;
  if (s.Input != Kind::Seekable && s.Input != Kind::Terminal && size > 1) size = 1;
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
    EraseKeysToBackspace(s, bytes, n);
    return static_cast<long>(n);
  }
}

// The next byte of the input, looked at without taking it, when it is there already.
bool PeekStream(void* context, std::uint8_t& byte) {
  const FdStream& s = *static_cast<FdStream*>(context);
  using Kind = FdStream::InputKind;
  switch (s.Input) {
    case Kind::Seekable: {
      const off_t at = lseek(s.InputFd, 0, SEEK_CUR);
      return at >= 0 && pread(s.InputFd, &byte, 1, at) == 1;
    }
    case Kind::Socket:
      return recv(s.InputFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    case Kind::Pipe: {
      // tee(2) copies what the pipe holds into a pipe of our own and leaves it where it is.
      int copy[2];
      if (pipe2(copy, O_NONBLOCK | O_CLOEXEC) != 0) return false;
      const bool got =
          tee(s.InputFd, copy[1], 1, SPLICE_F_NONBLOCK) == 1 && read(copy[0], &byte, 1) == 1;
      close(copy[0]);
      close(copy[1]);
      return got;
    }
    case Kind::Other:
    case Kind::Terminal:
      return false;
  }
  return false;
}

// A file seeks back over what was read past the reply's line end.
bool GiveBackStream(void* context, std::size_t count) {
  const FdStream& s = *static_cast<FdStream*>(context);
  if (s.Input != FdStream::InputKind::Seekable) return false;
  return lseek(s.InputFd, -static_cast<off_t>(count), SEEK_CUR) >= 0;
}

// What is typed ahead at the terminal, without waiting for more.
long ReadTypedAhead(void* context, std::uint8_t* bytes, std::size_t size) {
  const FdStream& s = *static_cast<FdStream*>(context);
  if (!s.InputIsTerminal) return 0;
  pollfd fd{s.InputFd, POLLIN, 0};
  if (poll(&fd, 1, 0) != 1 || (fd.revents & POLLIN) == 0) return 0;
  const ssize_t n = read(s.InputFd, bytes, size);
  if (n <= 0) return 0;
  EraseKeysToBackspace(s, bytes, n);
  return static_cast<long>(n);
}

void WriteStream(void* context, std::string_view bytes) {
  WriteAll(static_cast<FdStream*>(context)->OutputFd, bytes);
}

// A pipe has no speaker; a terminal on standard error still gets its bell.
void AlertStream(void* context) {
  const FdStream& s = *static_cast<FdStream*>(context);
  if (s.ErrorIsTerminal) WriteAll(s.ErrorFd, "\a");
}

// A terminal on the input: its modes as found are kept (and registered for the signal handlers),
// and echo and line editing go off, so that each key shows once, as the program echoes it. The
// signal keys and flow control go off too, so that the keys mean what they mean at the prompt:
// Ctrl-S erases, Ctrl-Z and Ctrl-\ are control keys the line input ignores, and Ctrl-C arrives
// as 03h, which the console takes as Ctrl-Break. Signals sent from outside (kill -TSTP) still
// stop and continue the run.
void QuietTerminal(FdStream& s) {
  termios found{};
  if (isatty(s.InputFd) != 1 || tcgetattr(s.InputFd, &found) != 0) return;
  termios quiet = found;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
  quiet.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  if (!SetModes(s.InputFd, quiet)) return;
  s.InputIsTerminal = true;
  s.Input = FdStream::InputKind::Terminal;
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

// How `fd` is read: a regular file or block device is sought over, anything else read bytewise.
FdStream::InputKind InputKindOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return FdStream::InputKind::Other;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    if (lseek(fd, 0, SEEK_CUR) >= 0) return FdStream::InputKind::Seekable;
  }
  if (S_ISFIFO(st.st_mode)) return FdStream::InputKind::Pipe;
  if (S_ISSOCK(st.st_mode)) return FdStream::InputKind::Socket;
  return FdStream::InputKind::Other;
}

}  // namespace

console::StreamPort FdStreamPort(FdStream& stream, int inputFd, int outputFd, int errorFd) {
  stream = FdStream{};
  stream.InputFd = inputFd;
  stream.OutputFd = outputFd;
  stream.ErrorFd = errorFd;
  stream.ErrorIsTerminal = isatty(errorFd) == 1;
  signals::Install();
  stream.Input = InputKindOf(inputFd);
  QuietTerminal(stream);
  console::StreamPort port{&stream, ReadStream, WriteStream, AlertStream, FinishStream};
  port.PeekByte = PeekStream;
  port.GiveBack = GiveBackStream;
  port.ReadTypedAhead = ReadTypedAhead;
  port.Encoding = &posix::SystemEncoding();
  return port;
}

}  // namespace posix
