// Signals on POSIX: SIGINT is Ctrl-Break; every other signal whose default action ends the process
// asks the run to stop; SIGWINCH asks for a new frame; SIGTSTP and SIGCONT give the terminal back
// and take it again around a stop; a crash signal runs the one emergency restore that a device
// registered.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace posix::signals {

// Installs the handlers once; later calls do nothing. SIGPIPE and SIGXFSZ are ignored from then on,
// so that a write to a reader that went away or past the file size limit just fails.
void Install();
// True once for each SIGINT received since the last call.
bool TakeInterrupt();
// The number of the first stop signal received, or 0. Not consumed. Stop signals are those whose
// default action ends the process, but for SIGINT, the crash signals, SIGPIPE and SIGXFSZ.
int PendingStop();
// A descriptor that becomes readable when a signal arrives: poll it beside the input so that a
// blocked key read wakes up. DrainWake empties it.
int WakeFd();
void DrainWake();
// True when a SIGWINCH (the terminal's size changed) came since the last TakeResize.
bool ResizePending();
// True once for each SIGWINCH since the last call.
bool TakeResize();
// True when the run went on after a stop (SIGCONT) since the last TakeResume: the terminal may
// show anything now and wants the whole frame.
bool ResumePending();
bool TakeResume();
// ResizePending() or ResumePending(): the display wants to be drawn again.
bool FrameWanted();

// Bytes written at an offset of a descriptor (a screen device's cells).
struct BytesAt {
  off_t Offset = 0;
  const std::uint8_t* Bytes = nullptr;
  std::size_t Length = 0;
};

// What a signal handler does to give the display back and take it again, worked out while the
// device sets up, since a handler may call nothing that allocates or formats.
//
// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) and a stop from outside
// (SIGTSTP) give it back: speaker silent, Modes on ModesFd, the cells of Patches on PatchFd (a stop
// only), then Bytes on OutputFd. The run going on after the stop (SIGCONT) takes it again:
// RunModes on ModesFd, then ResumeBytes; after a SIGSTOP, which no handler sees, Bytes go first.
struct EmergencyRestore {
  int SpeakerFd = -1;            // a console whose speaker is silenced, or -1
  unsigned long SpeakerOff = 0;  // the ioctl that silences it, with 0 as its argument
  int ModesFd = -1;              // a terminal whose modes are set back to Modes, or -1
  termios Modes{};               // the modes as found
  bool HasRunModes = false;      // RunModes are put back when the run goes on after a stop
  termios RunModes{};            // the modes the run works in (raw mode, or echo off)
  int OutputFd = -1;             // where Bytes and ResumeBytes are written, or -1
  char Bytes[512] = {};          // leave the alternate screen, show the cursor, default colours
  std::size_t Length = 0;
  char ResumeBytes[256] = {};  // enter the alternate screen again
  std::size_t ResumeLength = 0;
  int PatchFd = -1;  // a screen device whose cells as found come back during a stop, or -1
  std::array<BytesAt, 64> Patches{};
  std::size_t PatchCount = 0;
};

// The one restore that the handlers run; nullptr clears it. The record must live until it is
// cleared, and must not change while it is registered.
void RegisterEmergency(const EmergencyRestore* restore);

// For tests: forget every signal received so far.
void ResetForTest();

}  // namespace posix::signals
