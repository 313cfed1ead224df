// The DOS command line as the run every system shares asks for it: the words of the PSP's
// command tail, the folder operand entered (with a drive or not), the answers written through
// DOS's handles, and the machine given back as it was found, since DOS keeps a changed drive and
// folder (and taken vectors) after a program ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// The words of the command tail in the PSP, split at blanks and tabs as DOS programs split them.
std::vector<std::string> CommandWords();

// Enters the drive and folder that `operand` names (having noted the current drive and its
// folder, for GiveBackPlace): true when it did; else false with DOS's reason in `why`, and the
// place given back.
bool EnterFolder(const std::string& operand, std::string& why);
// The drive and folder as they were before EnterFolder current again (and the entered drive's
// own folder as it was). Does nothing when EnterFolder changed nothing.
void GiveBackPlace();
// The machine as the program found it: INT 1Bh, 23h and 24h and the speaker (RestoreDosPlatform),
// then the drive and folder. Safe to call more than once, and before anything was taken.
void GiveBackMachine();

// Text to standard output or error (DOS handles 1 and 2), each LF as CR LF; true when it went
// out whole. `why` is left as it is: DOS gives no reason for a short write.
bool WriteStandardText(bool toError, std::string_view text, std::string& why);

}  // namespace dos
