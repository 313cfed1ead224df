// What the operator is told about the score file: every message of the conversion, its colour,
// its layout on the screen's width, and the alert after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scorefile/file_layer.h"

namespace scorefile {

// `text` laid out in lines of at most 79 columns, broken at spaces (a word longer than a line is
// cut), so that the console never breaks a word nor writes into the last column. The spaces at a
// break are dropped; two spaces after a full stop stay inside a line.
std::vector<std::string> LayOutWords(std::string_view text);

// No score file there: the game makes one.
void TellCannotOpen();
// A value that is no number, a date line among them.
void TellAlreadyUpdated();
// Another run of this program held the score file's folder for longer than this one waits.
void TellBusy();
// The file is there but cannot be read, with the system's reason.
void TellCannotRead(const FailureReason& reason);
// The new file could not be written; the old one is as it was. A file of this run that could not
// be removed (`left`) is told in the same message.
void TellCannotWrite(const BesideFile& left = {});
// Someone else wrote or replaced the file while the conversion ran; `left` as above.
void TellChanged(const BesideFile& left = {});
// The rewrite in place stopped after it had begun: the file is neither old nor new.
void TellIncomplete();

// A file of this program's own beside the score file, found when the conversion began:
// `underName` when a file is under the name too. Nothing has been converted.
void TellEarlierRunLeft(const BesideFile& beside, bool underName);
// A copy that an earlier run made of this very conversion, found beside the name and removed.
void TellRemovedCopy(const BesideFile& beside);
// The replace stopped with neither file under the name, or another program's file there, and the
// scores in the file `beside` names.
void TellStranded(const BesideFile& beside);
// A file of this run that could not be removed, after the replace came to `status`.
void TellLeftBeside(const BesideFile& beside, ReplaceStatus status);

}  // namespace scorefile
