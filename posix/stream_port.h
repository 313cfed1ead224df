// The stream device's port on POSIX descriptors: standard input and output as pipes or files.
#pragma once

#include "console/stream_device.h"

namespace console {

struct FdStream {
  int InputFd = 0;
  int OutputFd = 1;
  int ErrorFd = 2;
  bool ErrorIsTerminal = false;  // the tone's bell goes there
};

// Sets `stream` up on the three descriptors and returns its port; `stream` must outlive it.
StreamPort FdStreamPort(FdStream& stream, int inputFd = 0, int outputFd = 1, int errorFd = 2);

}  // namespace console
