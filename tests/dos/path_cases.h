// The cases of the paths test program besides its own (paths_test.cpp): displays of other kinds
// (displays_test.cpp) and the reply from a file (reply_test.cpp), all in its DOSBox starts.
#pragma once

#include <vector>

#include "tests/dos/dosbox_batch.h"

namespace dostest {

// Taller displays, on the paths' own PC.
std::vector<Case> DisplayCases();
// A PC whose BIOS has no write-string request, in a DOSBox of its own.
Group OlderBiosCases();
// Replies from files and devices on standard input, on any PC.
std::vector<Case> ReplyCases();

}  // namespace dostest
