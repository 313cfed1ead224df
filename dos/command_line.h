// The DOS command line: the words of the PSP's command tail, the folder operand entered (with a
// drive or not), and the operator's drive and folder given back, since DOS keeps a changed drive
// and folder after a program ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "flow/command_line.h"

namespace dos {

// The words of the command tail in the PSP, split at blanks and tabs as DOS programs split them.
std::vector<std::string> CommandWords();

// Notes the current drive and its folder, for GiveBackPlace.
void KeepPlace();
// Enters the drive and folder of a Run that names one; a folder that cannot be entered turns it
// into a usage error with DOS's reason, the place given back.
void EnterFolder(flow::CommandLine& line);
// The drive and folder noted by KeepPlace current again (and the entered drive's own folder as
// it was). Does nothing when EnterFolder changed nothing.
void GiveBackPlace();

// Text to standard output or error (DOS handles 1 and 2), each LF as CR LF; true when it went
// out whole. `why` is left as it is: DOS gives no reason for a short write.
bool WriteStandardText(bool toError, std::string_view text, std::string& why);

}  // namespace dos
