// Picks the device for this run from what standard input and output are.
#pragma once

#include <memory>

#include "console/console.h"

namespace console {

// The Linux virtual console device when the controlling terminal is one and its screen device
// opens; else the terminal device when standard input and output are terminals; else the stream.
std::unique_ptr<Device> OpenDevice();

}  // namespace console
