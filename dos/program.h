// The DOS program as its entry runs it: the words of the command line, and the whole run.
#pragma once

#include <string>
#include <vector>

namespace dos {

// The words of the command tail in the PSP, split at blanks and tabs as DOS programs split them.
std::vector<std::string> CommandWords();

// The run for `words`: the usage and help answers, or the folder entered and the upgrade run; the
// machine (vectors, speaker, drive and folder) given back. Returns the exit code.
int RunProgram(const std::vector<std::string>& words);

}  // namespace dos
