// The score file scoredat.tlv: reading the old layout and writing it anew in the new one.
#pragma once

#include <string>

namespace scorefile {

// Converts scoredat.tlv in the current directory; tells the operator on the console when it cannot.
void UpgradeScoreFile();
// Today's date as MM/DD/YYYY.
std::string DateStamp();

}  // namespace scorefile
