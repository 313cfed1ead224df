// Chooses the device for a run on Linux: the virtual console, a terminal, or the stream.
#include "app/pick_device.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "console/stream_device.h"
#include "linux/vcs_device.h"
#include "posix/platform.h"
#include "posix/stream_port.h"
#include "terminal/terminal_device.h"

namespace app {
namespace {

// Standard input, output and error, for the stream device.
posix::FdStream StandardStreams;

// Standard input, output and error that were closed when the program started are opened on
// /dev/null, before anything else takes their numbers: else the wake-up pipe, a terminal or the
// score file would become one of them (a closed input is then simply an input at its end).
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      // Only when a lower number was free after all: put it where it belongs.
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

console::PlatformCalls StartPlatform() {
  OpenClosedStandardDescriptors();
  return posix::PosixPlatform();
}

std::unique_ptr<console::Device> OpenDevice() {
  if (auto device = linuxos::OpenVirtualConsoleDevice()) return device;
  if (auto device = terminal::OpenTerminalDevice()) return device;
  return std::make_unique<console::StreamDevice>(posix::FdStreamPort(StandardStreams));
}

}  // namespace app
