// The score file through DOS's file calls: found by its 8.3 name (DOS matches names without regard
// to case), read through a handle, and replaced whole through a new file beside it and two renames,
// since DOS cannot rename over an existing name. DOS runs one program at a time, so the folder
// takes no lock and Open is never Busy.
#pragma once

#include <string_view>

#include "dos/dos_calls.h"
#include "scorefile/file_layer.h"
#include "scorefile/own_names.h"

namespace dos {

// The names in the current folder: the score file, the new text while it is written, and the old
// file while the new one takes its name, names of this program's own (scorefile/own_names.h, the
// table every system's layer looks for), so that no backup of the operator's (SCOREDAT.OLD,
// SCOREDAT.NEW) is ever read, written or named as ours. A run cut off in between leaves them for
// the next, which names them and converts nothing until the operator has dealt with them.
inline constexpr const char* ScoreName = "SCOREDAT.TLV";
inline constexpr const char* TempName = scorefile::DosNewTextName.data();
inline constexpr const char* BackupName = scorefile::DosOldFileName.data();

// Every INT 21h request of the file layer goes through here: each layer carries its own (Layer),
// DOS's in the program; a test program gives its own, to stop the program at any one of them as
// a power loss would.
struct FileCalls {
  void (*Request)(Registers& registers);
};
// DOS's own.
const FileCalls& SystemCalls();

// The DOS file layer, for the conversion, making `calls`, which must outlive it and every file it
// opens.
scorefile::FileLayer Layer(const FileCalls& calls);

}  // namespace dos
