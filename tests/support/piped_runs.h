// Several runs of a program at once, each with its standard input and output on pipes: started,
// their output read as it comes until each has shown a text or ended, their statuses collected;
// and what a run wrote as words, whatever line ends stand between them.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/spawn.h"

namespace testsupport {

// One run: its process, the input it is still to get (-1 once closed), its output so far.
struct PipedRun {
  pid_t Child = -1;
  int Input = -1, Output = -1;
  std::string Seen;
  bool Ended = false;  // its output reached its end
  int Status = -1;     // its exit code once Finish has waited for it, 128 + the signal's number
};

// Starts `setup` with pipes on its standard input and output (standard error with the output).
// `reply`, where given, is written and the input closed at once; else Input stays open.
inline PipedRun StartPiped(SpawnSetup setup, const std::string& reply = {}) {
  PipedRun run;
  int in[2], out[2];
  if (pipe(in) != 0) return run;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return run;
  }
  setup.Descriptors = {in[0], out[1], out[1]};
  run.Child = Spawn(setup);
  close(in[0]);
  close(out[1]);
  run.Input = in[1];
  run.Output = out[0];
  if (!reply.empty()) {
    if (write(run.Input, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
      run.Child = -1;
    close(run.Input);
    run.Input = -1;
  }
  return run;
}

// Reads what the runs write until every one has shown `text` (or ended, where `text` is empty);
// false when `silenceMs` pass without a byte from any of them.
inline bool ReadUntil(std::vector<PipedRun>& runs, const std::string& text,
                      int silenceMs = 120000) {
  for (;;) {
    std::vector<pollfd> waiting;
    std::vector<PipedRun*> of;
    for (PipedRun& run : runs) {
      if (run.Ended || (!text.empty() && run.Seen.find(text) != std::string::npos)) continue;
      waiting.push_back(pollfd{run.Output, POLLIN, 0});
      of.push_back(&run);
    }
    if (waiting.empty()) return true;
    if (poll(waiting.data(), waiting.size(), silenceMs) <= 0) return false;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(of[i]->Output, buffer, sizeof buffer);
      if (got > 0) {
        of[i]->Seen.append(buffer, static_cast<std::size_t>(got));
      } else {
        of[i]->Ended = true;
      }
    }
  }
}

// Closes what input is left, reads every run's output to its end and waits for each; false when
// the output stalls or a run cannot be waited for.
inline bool Finish(std::vector<PipedRun>& runs) {
  for (PipedRun& run : runs) {
    if (run.Input >= 0) close(run.Input);
    run.Input = -1;
  }
  const bool read = ReadUntil(runs, "");
  bool waited = true;
  for (PipedRun& run : runs) {
    close(run.Output);
    run.Output = -1;
    int status = 0;
    if (waitpid(run.Child, &status, 0) != run.Child) {
      waited = false;
      continue;
    }
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return read && waited;
}

// The words of `seen`, one space between each, whatever spaces and line ends stood there: a
// message laid out on word boundaries, as one text.
inline std::string Words(const std::string& seen) {
  std::string words;
  for (const char ch : seen) {
    const char one = ch == '\r' || ch == '\n' ? ' ' : ch;
    if (one != ' ' || (!words.empty() && words.back() != ' ')) words += one;
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

}  // namespace testsupport
