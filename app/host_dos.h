// What the command line and its answers are on DOS, for the program's entry and for the test
// programs that run as it does: CR LF lines through DOS's handles, the help in DOS's own form
// ("/?" and --help alike), the operand's drive and folder entered through DOS, and the machine
// (vectors, speaker, drive and folder) given back on every way out.
#pragma once

#include <string_view>

#include "dos/command_line.h"
#include "flow/command_line.h"

namespace app {

// The help as DOS's own commands write theirs: what the program does, its synopsis with the
// drive and path as DOS names them, the switch, the keys and the exit codes. Every line within
// 79 columns, so that the 80-column screen never wraps one, and 23 lines in all, so that the
// whole of it stays on a 25-row screen under the command that asked for it.
inline constexpr std::string_view DosHelp =
    "Converts the TOLVANE score file SCOREDAT.TLV to the layout of the game's new\n"
    "release, after asking you to confirm.\n"
    "\n"
    "TOLV_UP [[drive:]path]\n"
    "\n"
    "  [drive:]path  The game's directory; by default the current directory.\n"
    "  /?            Shows this help.\n"
    "\n"
    "At the prompt \"abort:\", Enter alone converts and any typed text aborts.\n"
    "Backspace or Ctrl-S erases a character, Esc or Ctrl-A the whole line;\n"
    "Ctrl-D and Ctrl-F bring back one or all erased characters. Ctrl-C or\n"
    "Ctrl-Break ends the program at once: the score file is not changed unless\n"
    "the new one was already in place.\n"
    "\n"
    "Exit codes, for IF ERRORLEVEL:\n"
    "  0    converted, aborted, no score file there, or already converted\n"
    "  1    the score file was kept: it could not be read or written, an earlier\n"
    "       run left a file beside it (named on the screen), there is too little\n"
    "       free memory, or this help could not be written\n"
    "  2    a usage error, or the directory cannot be entered\n"
    "  3    writing the score file failed part way, or an internal error: check\n"
    "       SCOREDAT.TLV before the game uses it\n"
    "  255  ended by Ctrl-C or Ctrl-Break\n";

inline constexpr flow::CommandLineHost DosHost{
    {},    // the shared help's statuses: DOS has its own help
    "\n",  // dos::WriteStandardText ends each line in CR LF
    true, dos::WriteStandardText, dos::EnterFolder, dos::GiveBackMachine, DosHelp,
};

}  // namespace app
