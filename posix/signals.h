// Signals on POSIX: SIGINT is Ctrl-Break, SIGTERM, SIGHUP and SIGQUIT ask the run to stop, SIGWINCH
// asks for a new frame, and a crash signal runs the one emergency restore that a device registered.
#pragma once

#include <termios.h>

#include <cstddef>

namespace console::signals {

// Installs the handlers once; later calls do nothing.
void Install();
// True once for each SIGINT received since the last call.
bool TakeInterrupt();
// The number of the first stop signal received (SIGTERM, SIGHUP, SIGQUIT), or 0. Not consumed.
int PendingStop();
// A descriptor that becomes readable when a signal arrives: poll it beside the input so that a
// blocked key read wakes up. DrainWake empties it.
int WakeFd();
void DrainWake();
// True when a SIGWINCH (the terminal's size changed) came since the last TakeResize.
bool ResizePending();
// True once for each SIGWINCH since the last call.
bool TakeResize();

// What a device's emergency path does, worked out while the device sets up: the crash handler
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) only writes, sets modes and silences the speaker.
struct EmergencyRestore {
  int SpeakerFd = -1;        // a Linux console whose speaker is silenced, or -1
  int ModesFd = -1;          // a terminal whose modes are set back to Modes, or -1
  termios Modes{};
  int OutputFd = -1;         // where Bytes are written last, or -1
  char Bytes[512] = {};      // e.g. leave the alternate screen, show the cursor
  std::size_t Length = 0;
};

// The one restore that the crash handler runs; nullptr clears it. The record must live until it
// is cleared.
void RegisterEmergency(const EmergencyRestore* restore);

// For tests: forget every signal received so far.
void ResetForTest();

}  // namespace console::signals
