// Chooses the device for a run on POSIX: the Linux virtual console, a terminal, or the stream.
#include "console/pick_device.h"

#include "console/stream_device.h"
#include "posix/clock.h"
#include "posix/stream_port.h"
#include "terminal/terminal_device.h"
#ifdef __linux__
#include "linux/vcs_device.h"
#endif

namespace console {
namespace {

// Standard input, output and error, for the stream device.
FdStream StandardStreams;

}  // namespace

std::unique_ptr<Device> OpenDevice() {
  InstallPosixPlatform();
#ifdef __linux__
  if (auto device = OpenVirtualConsoleDevice()) return device;
#endif
  if (auto device = OpenTerminalDevice()) return device;
  return std::make_unique<StreamDevice>(FdStreamPort(StandardStreams));
}

}  // namespace console
