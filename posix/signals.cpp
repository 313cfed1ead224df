// The process's signal handlers: flags that the platform seam and the devices read, a self-pipe
// that wakes a blocked key read, and the one restore record that gives the display back on a crash
// and around a stop. Everything that runs in a signal handler is in this file.
#include "posix/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "posix/fd_io.h"

namespace posix::signals {
namespace {

volatile sig_atomic_t Interrupts = 0;
volatile sig_atomic_t StopSignal = 0;
volatile sig_atomic_t Resizes = 0;
volatile sig_atomic_t Resumes = 0;
// A SIGTSTP gave the display back and nothing has taken it since.
volatile sig_atomic_t GivenBack = 0;
std::atomic<const EmergencyRestore*> Emergency{nullptr};
static_assert(std::atomic<const EmergencyRestore*>::is_always_lock_free,
              "read in a signal handler");
int Pipe[2] = {-1, -1};
bool Installed = false;

// Signals whose default action ends the process, taken as a request to stop: the run ends at its
// next operation with the display given back. The real-time signals join them in Install.
constexpr int FixedStopSignals[] = {
    SIGTERM,   SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// Faults of the program itself: going on after them is not safe, so the handler restores what it
// can and dies of the same signal.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// Wakes whoever polls the pipe.
void Wake() {
  if (Pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(Pipe[1], &byte, 1);
  }
}

// The display as found, as far as is safe in a handler: speaker silent, the modes as found, the
// cells as found (`cells`: around a stop; a crash leaves the program's screen to be seen), then
// the leaving bytes.
void GiveBack(const EmergencyRestore& restore, bool cells) {
  if (restore.SpeakerFd >= 0) ioctl(restore.SpeakerFd, restore.SpeakerOff, 0);
  if (restore.ModesFd >= 0) SetModes(restore.ModesFd, restore.Modes);
  if (cells && restore.PatchFd >= 0) {
    for (std::size_t i = 0; i < restore.PatchCount; ++i) {
      const BytesAt& patch = restore.Patches[i];
      WriteAllAt(restore.PatchFd, patch.Bytes, patch.Length, patch.Offset);
    }
  }
  if (restore.OutputFd >= 0) WriteAll(restore.OutputFd, restore.Bytes, restore.Length);
}

// The display taken again for the run: the run's modes and the resuming bytes. After a stop that
// no handler saw (SIGSTOP), the leaving bytes go first, so that the resuming ones start from the
// operator's screen whatever was shown meanwhile. Setting the modes from the background stops us
// again (SIGTTOU) until the shell gives the terminal back.
void TakeBack(const EmergencyRestore& restore, bool givenBack) {
  if (!givenBack && restore.OutputFd >= 0)
    WriteAll(restore.OutputFd, restore.Bytes, restore.Length);
  if (restore.ModesFd >= 0 && restore.HasRunModes) SetModes(restore.ModesFd, restore.RunModes);
  if (restore.OutputFd >= 0) WriteAll(restore.OutputFd, restore.ResumeBytes, restore.ResumeLength);
}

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
  Wake();
  errno = saved;
}

// SIGTSTP from outside (raw mode reads Ctrl-Z as a key): the display is given back and the process
// stops as the default action would stop it. SIGCONT is blocked here, so that its handler takes the
// display again once this one has returned.
void OnJobStop(int) {
  const int saved = errno;
  if (const EmergencyRestore* restore = Emergency.load()) {
    GiveBack(*restore, true);
    GivenBack = 1;
  }
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  kill(getpid(), SIGTSTP);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  // An orphaned process group is not stopped and gets no SIGCONT: the display is taken again here.
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) != 1) {
    if (const EmergencyRestore* restore = Emergency.load()) TakeBack(*restore, true);
    GivenBack = 0;
    Resumes = 1;
    Wake();
  }
  errno = saved;
}

// The run goes on after a stop: the display is taken again and the whole frame is wanted.
void OnContinue(int) {
  const int saved = errno;
  if (const EmergencyRestore* restore = Emergency.load()) TakeBack(*restore, GivenBack != 0);
  GivenBack = 0;
  Resumes = 1;
  Wake();
  errno = saved;
}

// Gives the display back as far as is safe here, then dies of the same signal.
void OnCrash(int sig) {
  if (const EmergencyRestore* restore = Emergency.load()) GiveBack(*restore, false);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Puts `handler` on `sig` with `blocked` blocked while it runs.
void Handle(int sig, void (*handler)(int), int flags, std::initializer_list<int> blocked = {}) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int other : blocked) sigaddset(&action.sa_mask, other);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void Install() {
  if (Installed) return;
  Installed = true;
  if (pipe2(Pipe, O_NONBLOCK | O_CLOEXEC) != 0) Pipe[0] = Pipe[1] = -1;

  for (int sig : {SIGINT, SIGWINCH}) Handle(sig, OnSignal, SA_RESTART);
  for (int sig : FixedStopSignals) Handle(sig, OnSignal, SA_RESTART);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Handle(sig, OnSignal, SA_RESTART);
  Handle(SIGTSTP, OnJobStop, SA_RESTART, {SIGCONT});
  Handle(SIGCONT, OnContinue, SA_RESTART, {SIGTSTP});
  for (int sig : CrashSignals) Handle(sig, OnCrash, SA_RESETHAND | SA_NODEFER);

  // A reader that went away (tolv_up | head) must not kill the run halfway, nor a write past the
  // file size limit: such writes just fail, as any failing write does.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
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

bool ResumePending() { return Resumes != 0; }

bool TakeResume() {
  if (Resumes == 0) return false;
  Resumes = 0;
  return true;
}

bool FrameWanted() { return ResizePending() || ResumePending(); }

void RegisterEmergency(const EmergencyRestore* restore) { Emergency.store(restore); }

void ResetForTest() {
  Interrupts = 0;
  StopSignal = 0;
  Resizes = 0;
  Resumes = 0;
  GivenBack = 0;
  DrainWake();
}

}  // namespace posix::signals
