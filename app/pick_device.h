// The composition root: the platform calls of a run and the choice of its device from what
// standard input and output are; each platform has its own (app/pick_device_<platform>.cpp).
#pragma once

#include <memory>

#include "console/console.h"
#include "console/platform.h"

namespace app {

// First, before anything else opens a file: the platform made ready for a run (its handlers
// installed) and its calls, for console::Start.
console::PlatformCalls StartPlatform();

// Then the best device the run can have: the platform's own console where the program runs on
// one, else a terminal, else the stream device.
std::unique_ptr<console::Device> OpenDevice();

}  // namespace app
