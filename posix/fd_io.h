// Writing to a descriptor whole and setting a terminal's modes: the one loop over short,
// interrupted and would-block writes and the one retried tcsetattr that the devices, the handlers
// and the file layer share. Everything here is safe to call from a signal handler (poll, write,
// pwrite and tcsetattr are async-signal-safe).
#pragma once

#include <errno.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace posix {

// Waits until `fd` takes bytes again, for a descriptor that some parent left non-blocking and
// whose reader is slow (the write would block). A signal ends the wait early, its handler having
// run (a Ctrl-C or a stop acts as during a blocked write). False when the descriptor cannot take
// bytes any more (an error or a hang-up): the next write would fail.
bool WaitWritable(int fd);

// The loop itself: `writeFrom(done)` writes the bytes from `done` on as write(2) does (the count
// written, or -1 with errno set). The count of bytes that went, which is all `length` of them
// unless a write failed or wrote nothing. Where a write would block (EAGAIN on a non-blocking
// descriptor), the loop waits for `waitFd` to take bytes and goes on; without one (-1) that ends
// it as any failure does.
template <typename WriteFrom>
std::size_t WriteThrough(std::size_t length, WriteFrom writeFrom, int waitFd = -1) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = writeFrom(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFd >= 0 && WaitWritable(waitFd))
      continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Writes all of `bytes`, retrying short and interrupted writes and waiting where the descriptor
// is non-blocking and full; false when the descriptor has gone (a reader or terminal that went
// away), which callers may ignore.
bool WriteAll(int fd, std::string_view bytes);
bool WriteAll(int fd, const void* bytes, std::size_t length);
// The same at byte `offset` of a file or device (pwrite), which leaves the descriptor's offset.
bool WriteAllAt(int fd, const void* bytes, std::size_t length, off_t offset);

// Writes `text` whole to standard output (or standard error when `toError`), for the answers
// before any device opens; false when it did not all go out, with the system's words for why in
// `why` (left empty where the system gave none).
bool WriteStandard(bool toError, std::string_view text, std::string& why);

// Sets `modes` on the terminal `fd` at once, through interruptions; false when they cannot be set.
bool SetModes(int fd, const termios& modes);

}  // namespace posix
