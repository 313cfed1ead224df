// The program flow: the whole upgrade run and its title animation.
#pragma once

#include "scorefile/scorefile.h"

namespace flow {

// The exit status of a run that went through, by how the conversion ended: 0 when nothing
// failed (converted, aborted, no file there, already converted), 1 when the file is there and
// was kept because it could not be converted, 3 when the rewrite failed part way.
inline constexpr int NotConvertedExitStatus = 1;
inline constexpr int CheckTheFileExitStatus = 3;
int ExitStatusOf(scorefile::UpgradeOutcome outcome);
// The exit status of a run that Ctrl-Break or a stop signal ended with `code` during or after a
// conversion that came to `outcome`: a file that must be checked is told before what ended the run.
int ExitStatusOfEndedRun(scorefile::UpgradeOutcome outcome, int code);

// The whole run on the console that console::Start made ready. Returns the exit code: after the
// farewell ExitStatusOf the conversion's outcome (0 when there was none), or the code that ended
// the run early (255 after Ctrl-Break, 128 + n after signal n), but 3 whenever the file must be
// checked. The score file is converted through `files`, the platform's file layer.
int RunUpgrade(const scorefile::FileLayer& files);

// Title bar, 25 banner lines swept down and 25 empty scrolls up. Leaves rows 2 to 25 blank in
// 01h, the cursor at column 1 of row 2 and TextAttribute 02h, whatever stood before.
void ShowTitle();

}  // namespace flow
