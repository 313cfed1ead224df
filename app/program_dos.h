// The DOS program from its command line to its exit code: DOS has no C library to run
// app/program.cpp's answers through, and it keeps a changed drive and folder after the program.
#pragma once

#include <string>
#include <vector>

#include "scorefile/file_layer.h"

namespace app {

// The run for the command line's `words`: the answers to /?, --help, --version and usage errors,
// or the folder entered, the platform, the device and the upgrade; the machine (vectors, speaker,
// drive and folder) given back on every way out; the score file converted through `files`.
// Returns the exit code.
int RunDosProgram(const std::vector<std::string>& words, const scorefile::FileLayer& files);

}  // namespace app
