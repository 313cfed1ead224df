// Chooses the device for this run.
#include "console/pick_device.h"

#include "console/stream_device.h"
#include "console/terminal_device.h"
#include "console/vcs_device.h"

namespace console {

std::unique_ptr<Device> OpenDevice() {
  if (auto device = OpenVirtualConsoleDevice()) return device;
  if (auto device = OpenTerminalDevice()) return device;
  return std::make_unique<StreamDevice>();
}

}  // namespace console
