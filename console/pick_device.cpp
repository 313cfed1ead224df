// Chooses the device for this run.
#include "console/pick_device.h"

#include "console/stream_device.h"

namespace console {

std::unique_ptr<Device> OpenDevice() {
  return std::make_unique<StreamDevice>();
}

}  // namespace console
