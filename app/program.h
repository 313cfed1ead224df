// The program from its command line to its exit status, the same on every platform: each
// platform's entry (app/main_<platform>.cpp) hands it the arguments and what differs.
#pragma once

#include <string>
#include <vector>

#include "flow/command_line.h"
#include "scorefile/file_layer.h"

namespace app {

// `argv` holds `argc` arguments, the program's name first, in UTF-8 where the system's names are
// UTF-16 and as the system gave them elsewhere. --help, --version and usage errors are answered
// before any device opens and touch nothing else; a run gets the platform's calls and device, and
// converts the score file through `files`.
int RunProgram(int argc, const char* const* argv, const flow::CommandLineHost& host,
               const scorefile::FileLayer& files);
// The same for the arguments after the program's name, where the entry has them as strings
// (Windows' UTF-16 read as UTF-8, DOS's command tail).
int RunProgram(const std::vector<std::string>& args, const flow::CommandLineHost& host,
               const scorefile::FileLayer& files);

}  // namespace app
