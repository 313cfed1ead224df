// The platform and the device for a run on DOS: the DOS calls with the break and critical-error
// vectors taken over, and the PC's own screen and keyboard whatever standard input and output
// are, since the BIOS reaches them either way.
#include "app/pick_device.h"
#include "dos/console_device.h"
#include "dos/platform.h"

namespace app {

console::PlatformCalls StartPlatform() { return dos::DosPlatform(); }

std::unique_ptr<console::Device> OpenDevice() { return dos::OpenConsoleDevice(); }

}  // namespace app
