// DOS's standard input as a stream port, for a reply that comes from a file or a device other
// than the console (TOLV_UP < ENTER.TXT): the stream's own rules read it.
#pragma once

#include "console/stream_device.h"

namespace dos {

// True when standard input (handle 0) is the console's keyboard: a character device that DOS
// marks as the console's input (IOCTL 4400h). A file, a pipe (a file to DOS) or another device is
// not.
bool InputIsConsole();

// Standard input as a port for the stream's reply (console::StreamReply): a file is read in blocks
// and what was read past the line end is sought back over; a device a byte at a time. It has no
// output or alert: the screen and the speaker are the PC's own, which the console device keeps.
console::StreamPort StandardInputPort();

}  // namespace dos
