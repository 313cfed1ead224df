// The process's signal handlers: flags that the platform seam and the devices read, a self-pipe
// that wakes a blocked key read, and the one emergency restore on a crash. Everything that runs in
// a signal handler is in this file.
#include "posix/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#ifdef __linux__
#include <linux/kd.h>
#endif

namespace console::signals {
namespace {

volatile sig_atomic_t Interrupts = 0;
volatile sig_atomic_t StopSignal = 0;
volatile sig_atomic_t Resizes = 0;
std::atomic<const EmergencyRestore*> Emergency{nullptr};
static_assert(std::atomic<const EmergencyRestore*>::is_always_lock_free, "read in a signal handler");
int Pipe[2] = {-1, -1};
bool Installed = false;

// Records the signal and wakes whoever polls the pipe; only async-signal-safe calls.
void OnSignal(int sig) {
  const int saved = errno;
  if (sig == SIGINT) {
    Interrupts = 1;
  } else if (sig == SIGWINCH) {
    Resizes = 1;
  } else if (StopSignal == 0) {
    StopSignal = sig;
  }
  if (Pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(Pipe[1], &byte, 1);
  }
  errno = saved;
}

// Gives the display back as far as is safe here, then dies of the same signal.
void OnCrash(int sig) {
  if (const EmergencyRestore* restore = Emergency.load()) {
#ifdef __linux__
    if (restore->SpeakerFd >= 0) ioctl(restore->SpeakerFd, KIOCSOUND, 0);
#endif
    if (restore->ModesFd >= 0) tcsetattr(restore->ModesFd, TCSANOW, &restore->Modes);
    if (restore->OutputFd >= 0 && restore->Length > 0) {
      [[maybe_unused]] ssize_t n = write(restore->OutputFd, restore->Bytes, restore->Length);
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void Install() {
  if (Installed) return;
  Installed = true;
  if (pipe2(Pipe, O_NONBLOCK | O_CLOEXEC) != 0) Pipe[0] = Pipe[1] = -1;

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaction(sig, &action, nullptr);

  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &crash, nullptr);

  // A reader that went away (tolv_up | head) must not kill the run halfway: writes just fail.
  signal(SIGPIPE, SIG_IGN);
}

bool TakeInterrupt() {
  if (Interrupts == 0) return false;
  Interrupts = 0;
  return true;
}

int PendingStop() { return StopSignal; }

int WakeFd() { return Pipe[0]; }

void DrainWake() {
  if (Pipe[0] < 0) return;
  char bytes[64];
  while (read(Pipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool ResizePending() { return Resizes != 0; }

bool TakeResize() {
  if (Resizes == 0) return false;
  Resizes = 0;
  return true;
}

void RegisterEmergency(const EmergencyRestore* restore) { Emergency.store(restore); }

void ResetForTest() {
  Interrupts = 0;
  StopSignal = 0;
  Resizes = 0;
  DrainWake();
}

}  // namespace console::signals
