// Signals for the real devices: SIGINT is Ctrl-Break, SIGTERM, SIGHUP and SIGQUIT ask the run to stop,
// and a crash signal gets one last, async-signal-safe restore of the terminal before it kills us.
#pragma once

namespace console::signals {

// Installs the handlers once; later calls do nothing.
void Install();
// True once for each SIGINT received since the last call.
bool TakeInterrupt();
// 128 + n for the first stop signal received (SIGTERM, SIGHUP, SIGQUIT), or 0. Not consumed.
int PendingStop();
// A descriptor that becomes readable when a signal arrives: poll it beside the input so that a
// blocked key read wakes up. DrainWake empties it.
int WakeFd();
void DrainWake();
// True once for each SIGWINCH (the terminal's size changed) since the last call.
bool TakeResize();

// Called from the crash handler (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) before the signal is
// raised again with its default action. Must be async-signal-safe. nullptr clears it.
using EmergencyRestore = void (*)();
void SetEmergencyRestore(EmergencyRestore restore);

// For tests: forget every signal received so far.
void ResetForTest();

}  // namespace console::signals
