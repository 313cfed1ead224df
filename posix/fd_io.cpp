// Writing to a descriptor whole (waiting where it is non-blocking and full), standard output and
// error among them, and a terminal's modes set through interruptions.
#include "posix/fd_io.h"

#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace posix {

bool WaitWritable(int fd) {
  const int saved = errno;
  pollfd out{fd, POLLOUT, 0};
  const int ready = poll(&out, 1, -1);
  const bool interrupted = ready < 0 && errno == EINTR;
  errno = saved;
  if (interrupted) return true;  // the handler has run; the write is tried again
  return ready > 0 && (out.revents & POLLOUT) != 0;
}

bool WriteAll(int fd, const void* bytes, std::size_t length) {
  const char* first = static_cast<const char*>(bytes);
  return WriteThrough(
             length, [&](std::size_t done) { return write(fd, first + done, length - done); },
             fd) == length;
}

bool WriteAll(int fd, std::string_view bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

bool WriteAllAt(int fd, const void* bytes, std::size_t length, off_t offset) {
  const char* first = static_cast<const char*>(bytes);
  return WriteThrough(
             length,
             [&](std::size_t done) {
               return pwrite(fd, first + done, length - done, offset + static_cast<off_t>(done));
             },
             fd) == length;
}

bool WriteStandard(bool toError, std::string_view text, std::string& why) {
  errno = 0;
  if (WriteAll(toError ? STDERR_FILENO : STDOUT_FILENO, text)) return true;
  if (errno != 0) why = std::strerror(errno);
  return false;
}

bool SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace posix
