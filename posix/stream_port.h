// The stream device's port on POSIX descriptors: standard input and output as pipes or files, or a
// terminal that the terminal device could not serve.
#pragma once

#include <cstdint>

#include "console/stream_device.h"
#include "posix/signals.h"

namespace posix {

struct FdStream {
  int InputFd = 0;
  int OutputFd = 1;
  int ErrorFd = 2;
  bool ErrorIsTerminal = false;  // the tone's bell goes there
  // How the input is read so that the next reader gets everything past the reply's line end.
  enum class InputKind : std::uint8_t {
    Seekable,  // a file: read in blocks, what was read past the line end is sought back over
    Pipe,      // a pipe: a byte at a time; the byte after a CR is looked at with tee(2)
    Socket,    // a socket: a byte at a time; the byte after a CR is looked at with MSG_PEEK
    Other,     // a byte at a time; the byte after a CR cannot be looked at
    Terminal,  // a terminal served by this device: what is typed past the reply is thrown away
  };
  InputKind Input = InputKind::Other;
  // The input is a terminal whose own echo and line editing are off for the run: the program's
  // echo is the only one, and its line editor the only one.
  bool InputIsTerminal = false;
  std::uint8_t EraseKey = 0x7F;         // that terminal's erase key, read as Backspace (as DEL is)
  signals::EmergencyRestore Restore{};  // its modes as found, for the handlers
};

// Sets `stream` up on the three descriptors and returns its port; `stream` must outlive it. An
// input that is a terminal has its echo, line editing, signal keys and flow control switched off
// until the port's Finish. The bytes are in the system's encoding.
console::StreamPort FdStreamPort(FdStream& stream, int inputFd = 0, int outputFd = 1,
                                 int errorFd = 2);

}  // namespace posix
