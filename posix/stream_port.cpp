// Reading and writing the stream device's descriptors: a read that a signal can wake, and writes
// that go out whole.
#include "posix/stream_port.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "posix/fd_io.h"
#include "posix/signals.h"

namespace console {
namespace {

// Waits for input or a signal; a signal comes back as -1 so that the console can act on it.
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
    return n <= 0 ? 0 : static_cast<long>(n);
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

}  // namespace

StreamPort FdStreamPort(FdStream& stream, int inputFd, int outputFd, int errorFd) {
  stream = FdStream{inputFd, outputFd, errorFd, isatty(errorFd) == 1};
  return StreamPort{&stream, ReadStream, WriteStream, AlertStream};
}

}  // namespace console
