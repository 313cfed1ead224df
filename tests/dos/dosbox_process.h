// DOSBox run headless on a batch of cases, watched as it goes: every file that it finishes writing
// on drive C: (a run's output among them) is progress, and a DOSBox that makes none for a while
// has hung. It is then stopped at once, and the test fails saying so, long before its time-out.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace dostest {

// How long DOSBox may go without finishing a file before it counts as hung: a run of the program
// takes seconds, and a few times that on a loaded machine.
inline constexpr int StallSeconds = 120;

struct DosboxOutcome {
  bool Started = false;
  int Status = -1;                   // its wait status, once it has ended by itself
  bool Stalled = false;              // stopped after StallSeconds without progress
  std::vector<std::string> Written;  // the names of the files it finished on drive C:, in order
};

// Runs `dosbox` with `root`/dosbox.conf, in `root`, with `root` as its home (so that no setting
// of this machine's user is read or written), no display and no sound device, its output in
// `root`/dosbox.log; waits for it while watching `root`/c.
inline DosboxOutcome RunDosbox(const std::string& dosbox, const std::filesystem::path& root) {
  DosboxOutcome outcome;
  const std::string home = "HOME=" + root.string();
  const std::string conf = (root / "dosbox.conf").string();
  const std::string log = (root / "dosbox.log").string();
  const std::string folder = root.string();
  std::vector<const char*> argv{dosbox.c_str(), "-conf", conf.c_str(), "-exit", nullptr};
  // The environment is made before the fork: the child of a program with threads only execs.
  std::vector<std::string> environment{home, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) != 0 && entry.rfind("SDL_", 0) != 0) environment.push_back(entry);
  }
  std::vector<const char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& e : environment) envp.push_back(e.c_str());
  envp.push_back(nullptr);

  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return outcome;
  inotify_add_watch(watch, (root / "c").c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t child = fork();
  if (child == 0) {
    if (logFd >= 0) {
      dup2(logFd, 1);
      dup2(logFd, 2);
    }
    if (chdir(folder.c_str()) != 0) _exit(120);
    execve(argv[0], const_cast<char* const*>(argv.data()), const_cast<char* const*>(envp.data()));
    _exit(121);
  }
  if (logFd >= 0) close(logFd);
  if (child < 0) {
    close(watch);
    return outcome;
  }
  outcome.Started = true;
  // DOSBox's end is an event too, where the kernel gives a descriptor for the process.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  int quiet = 0;  // milliseconds without progress
  for (;;) {
    pollfd fds[2] = {{watch, POLLIN, 0}, {ended, POLLIN, 0}};
    const int wait = ended >= 0 ? StallSeconds * 1000 : 1000;
    const int ready = poll(fds, ended >= 0 ? 2 : 1, wait);
    if (waitpid(child, &outcome.Status, WNOHANG) == child) break;
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      alignas(inotify_event) char events[4096];
      for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len > 0) outcome.Written.emplace_back(event->name);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      quiet = 0;
      continue;
    }
    if (ready == 0) quiet += wait;
    if (quiet >= StallSeconds * 1000) {
      kill(child, SIGKILL);
      waitpid(child, &outcome.Status, 0);
      outcome.Stalled = true;
      break;
    }
  }
  if (ended >= 0) close(ended);
  close(watch);
  return outcome;
}

}  // namespace dostest
