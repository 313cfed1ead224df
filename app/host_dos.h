// What the command line and its answers are on DOS, for the program's entry and for the test
// programs that run as it does: CR LF lines through DOS's handles, "/?" as --help, the operand's
// drive and folder entered through DOS, and the machine (vectors, speaker, drive and folder)
// given back on every way out.
#pragma once

#include "dos/command_line.h"
#include "flow/command_line.h"

namespace app {

inline constexpr flow::CommandLineHost DosHost{
    " 255    ended by Ctrl-C or Ctrl-Break\n",
    "\n",  // dos::WriteStandardText ends each line in CR LF
    true,
    dos::WriteStandardText,
    dos::EnterFolder,
    dos::GiveBackMachine,
};

}  // namespace app
