// The score file scoredat.tlv: reading the old layout and writing it anew in the new one.
#pragma once

#include <cstdint>
#include <string>

#include "scorefile/file_layer.h"

namespace scorefile {

// How a conversion ended: what the operator has been told, for a caller that must tell a script.
enum class UpgradeOutcome : std::uint8_t {
  Converted,       // the file holds the new layout now
  Missing,         // no score file there: nothing to convert, nothing created
  AlreadyUpdated,  // the file was refused as already converted, and left as it was
  NotConverted,    // the file is there but could not be read, written, or changed meanwhile, or
                   // the scores may be in a file beside it: kept
  Incomplete,      // the rewrite failed part way, or the scores are now beside the name: the
                   // file must be checked
  Interrupted,     // the run ended (Ctrl-Break, a stop signal) before the file was replaced
};

// Converts scoredat.tlv in the current directory through the platform's file layer `files`;
// tells the operator on the console when it cannot.
UpgradeOutcome UpgradeScoreFile(const FileLayer& files);
// Today's date as MM/DD/YYYY.
std::string DateStamp();

}  // namespace scorefile
