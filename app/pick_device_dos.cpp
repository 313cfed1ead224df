// Chooses the device for a run on DOS: the PC's own screen and keyboard, whatever standard input
// and output are, since the BIOS reaches them either way.
#include "app/pick_device.h"
#include "dos/console_device.h"
#include "dos/platform.h"

namespace console {

std::unique_ptr<Device> OpenDevice() {
  dos::InstallDosPlatform();
  return dos::OpenConsoleDevice();
}

}  // namespace console
