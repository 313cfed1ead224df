// The stream device's port on Windows handles: standard input and output as pipes or files, or a
// console on one side of them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "console/stream_device.h"

namespace windows {

// The three handles, and the thread that reads the input: a read from a pipe cannot be waited on
// beside the control events, so a thread of its own blocks in it while the run waits on both.
struct HandleStream {
  HANDLE Input = INVALID_HANDLE_VALUE;
  HANDLE Output = INVALID_HANDLE_VALUE;
  HANDLE Error = INVALID_HANDLE_VALUE;
  bool ErrorIsConsole = false;  // the tone's bell goes there
  // A console on the input (and a pipe or file on the output): its mode as found, given back at
  // the end; meanwhile the console neither edits nor echoes the line, the program does.
  bool InputIsConsole = false;
  DWORD FoundInputMode = 0;
  // How the input is read so that its next reader gets everything past the reply's line end: a
  // file in blocks, sought back over what was read past it; a pipe one byte at a time.
  bool InputIsFile = false;
  bool InputIsPipe = false;

  HANDLE Reader = nullptr;  // the reading thread, started at the first read
  HANDLE Want = nullptr;    // set by the run: read once more
  HANDLE Ready = nullptr;   // set by the thread: Got bytes are in Buffer
  std::uint8_t Buffer[512] = {};
  DWORD Size = 0;  // what the run asked for
  long Got = 0;    // what the thread read: a count, or 0 at the end of the input or on a failure
  bool Pending = false;  // a read was asked for and its bytes not yet taken
};

// Sets `stream` up on the three handles and returns its port; `stream` must outlive it.
console::StreamPort HandleStreamPort(HandleStream& stream, HANDLE input, HANDLE output,
                                     HANDLE error);

}  // namespace windows
