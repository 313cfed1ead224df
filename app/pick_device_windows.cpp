// Chooses the device for a run on Windows: the console, or the stream on pipes and files.
#include "app/pick_device.h"

#include <windows.h>

#include "console/stream_device.h"
#include "windows/console_device.h"
#include "windows/platform.h"
#include "windows/stream_port.h"

namespace app {
namespace {

// Standard input, output and error, for the stream device.
windows::HandleStream StandardStreams;

}  // namespace

console::PlatformCalls StartPlatform() { return windows::WindowsPlatform(); }

// The console where standard input and output are one; pipes and files get the stream device.
std::unique_ptr<console::Device> OpenDevice() {
  if (auto device = windows::OpenConsoleDevice()) return device;
  return std::make_unique<console::StreamDevice>(
      windows::HandleStreamPort(StandardStreams, GetStdHandle(STD_INPUT_HANDLE),
                                GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)));
}

}  // namespace app
