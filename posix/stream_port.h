// The stream device's port on POSIX descriptors: standard input and output as pipes or files, or a
// terminal that the terminal device could not serve.
#pragma once

#include <cstdint>

#include "console/stream_device.h"
#include "posix/signals.h"

namespace console {

struct FdStream {
  int InputFd = 0;
  int OutputFd = 1;
  int ErrorFd = 2;
  bool ErrorIsTerminal = false;  // the tone's bell goes there
  // The input is a terminal whose own echo and line editing are off for the run: the program's
  // echo is the only one, and its line editor the only one.
  bool InputIsTerminal = false;
  std::uint8_t EraseKey = 0x7F;  // that terminal's erase key, read as Backspace (as DEL is)
  signals::EmergencyRestore Restore{};  // its modes as found, for the handlers
};

// Sets `stream` up on the three descriptors and returns its port; `stream` must outlive it. An
// input that is a terminal has its echo and line editing switched off until the port's Finish.
StreamPort FdStreamPort(FdStream& stream, int inputFd = 0, int outputFd = 1, int errorFd = 2);

}  // namespace console
