// Runs the program under test for the tmux tests without a shell in between: writes its process
// id to pid.txt, waits, and writes its exit code (128 + n after signal n) to rc.tmp, silently.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  if (FILE* f = std::fopen("pid.txt", "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(child));
    std::fclose(f);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (FILE* f = std::fopen("rc.tmp", "w")) {
    std::fprintf(f, "%d\n", code);
    std::fclose(f);
  }
  return 0;
}
