// The DOS platform: the DOS clock and date, Ctrl-Break through the BIOS's and DOS's break vectors,
// DOS's critical-error call made to fail quietly, and frames paced by the display's own refresh.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/platform.h"

// Set by the handlers in start.S.
extern "C" volatile std::uint8_t TolvBreakFlag;      // Ctrl-Break or Ctrl-C was seen
extern "C" volatile std::uint8_t TolvCriticalError;  // DI's low byte at the last INT 24h
extern "C" volatile std::uint8_t TolvCriticalSeen;   // an INT 24h came since it was last taken

namespace dos {

// True once for each Ctrl-Break (INT 1Bh) or Ctrl-C that DOS saw (INT 23h) since the last call.
bool TakeBreakFlag();

// Takes INT 1Bh, 23h and 24h over and gives the DOS calls for console::Start: the clock and date
// through INT 21h 2Ch and 2Ah, Ctrl-Break's flag, and the display's refreshes as the clock that
// paces frames (a scroll frame is drawn just after a vertical retrace begins, once a refresh:
// 70 a second in the 80 x 25 text mode). Their state is this file's; the context is not used.
console::PlatformCalls DosPlatform();
// Gives INT 1Bh, 23h and 24h back as they were; silences the speaker. Safe to call more than once.
void RestoreDosPlatform();

}  // namespace dos
