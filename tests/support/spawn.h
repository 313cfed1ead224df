// Starting a program for the end-to-end tests and the benchmarks on POSIX: its standard
// descriptors and any beyond them, a terminal of its own, folder, limits, environment and
// arguments as the caller gives them; and what /proc says of a process.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace testsupport {

// How a program is started.
struct SpawnSetup {
  std::string Program;                         // the path run
  std::vector<std::string> Arguments;          // the words after its name (argv[0] is `Name`)
  std::string Name = "tolv_up";                // argv[0]
  std::string Folder;                          // the working folder; "" keeps the test's
  std::array<int, 3> Descriptors{-1, -1, -1};  // become 0, 1 and 2; -1 leaves that one closed
  long FileLimit = -1;                         // RLIMIT_FSIZE in bytes; negative: as it is
  std::vector<std::string> Environment;        // NAME=value, set on top of the test's environment
  std::vector<int> Passed;                     // become 3, 4, ... in this order
  bool OwnTerminal = false;  // a session of its own, whose controlling terminal is descriptor 0
  bool NoCoreFile = false;   // a crash leaves no core file behind
};

// Forks and runs `setup`; the child's process id, or -1. The child holds no descriptor beyond
// 0, 1, 2 and those passed, so that no pipe end of the caller stays open in it. It ends with 119
// to 121 when it cannot be set up or run.
inline pid_t Spawn(const SpawnSetup& setup) {
  std::vector<char*> argv{const_cast<char*>(setup.Name.c_str())};
  for (const std::string& a : setup.Arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<int> wanted(setup.Descriptors.begin(), setup.Descriptors.end());
  wanted.insert(wanted.end(), setup.Passed.begin(), setup.Passed.end());
  std::vector<int> moved(wanted.size(), -1);  // before the fork: the child allocates nothing
  const pid_t child = fork();
  if (child != 0) return child;
  if (setup.OwnTerminal) setsid();
  // Moved above every place first, so that one descriptor's number cannot be another's place.
  const int kept = static_cast<int>(wanted.size());
  for (int k = 0; k < kept; ++k) {
    if (wanted[k] >= 0) moved[k] = fcntl(wanted[k], F_DUPFD, kept + 10);
  }
  for (int k = 0; k < kept; ++k) {
    if (moved[k] >= 0) {
      dup2(moved[k], k);
    } else {
      close(k);
    }
  }
  // One call where the kernel has it: closing each number up to the limit costs the child
  // milliseconds of CPU, which a benchmark of a short run would count.
  if (close_range(static_cast<unsigned>(kept), ~0u, 0) != 0) {
    for (int fd = kept, last = static_cast<int>(sysconf(_SC_OPEN_MAX)); fd < last && fd < 65536;
         ++fd)
      close(fd);
  }
  if (setup.OwnTerminal && ioctl(0, TIOCSCTTY, 0) != 0) _exit(119);
  if (setup.NoCoreFile) {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  if (setup.FileLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(setup.FileLimit), static_cast<rlim_t>(setup.FileLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(119);
  }
  if (!setup.Folder.empty() && chdir(setup.Folder.c_str()) != 0) _exit(120);
  for (const std::string& e : setup.Environment) putenv(const_cast<char*>(e.c_str()));
  execv(setup.Program.c_str(), argv.data());
  _exit(121);
}

// The state letter of process `pid` (R, S, T for stopped, ...), or '?' once it is gone.
inline char ProcessState(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

}  // namespace testsupport
