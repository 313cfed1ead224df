// What the tests of the program expect to see on any terminal or console: the instruction rows
// with their colours. (The score files are in score_files.h.)
//
// One table, typed here from the program's texts rather than read from flow/run_upgrade.cpp: a
// test that read the program's own table would agree with any slip in it. Every test that looks
// at the prompt screen (the flow tests on the model, the virtual console, tmux, wine) reads it.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/score_files.h"

namespace testsupport {

// Rows 2 to 14 under the title bar: row, PC attribute (on black), text; the last is the prompt.
struct PromptRow {
  int Row;
  std::uint8_t Attribute;
  const char* Text;
};
inline const PromptRow PromptRows[] = {
    {2, 0x0B, "Thank you for taking the time to update TOLVANE."},
    {3, 0x0B, "At the end of the SYSOP.TLV document is a listing of all fixes, changes, and"},
    {4, 0x0B, "additions that have been made to the game, too numerous to mention here."},
    {5, 0x0B, ""},
    {6, 0x0C, "The upgrade process will update your SCOREDAT.TLV file to reflect the new data"},
    {7, 0x0C, "structure.  Remember to add the new line in the configuration files as"},
    {8, 0x0C, "indicated in UPGRADE.TLV.  Also remember to copy all the new executable files"},
    {9, 0x0C, "into the TOLVANE directory."},
    {10, 0x0C, ""},
    {11, 0x0E, "Be sure that you are in the old TOLVANE directory before running continuing..."},
    {12, 0x0E, ""},
    {13, 0x0D, "Press ENTER to continue with the installation process or any other key to"},
    {14, 0x0D, "abort: "},
};

// A PC foreground as a terminal of 16 colours shows it: SGR 30-37, or 90-97 when bright (the PC
// counts blue, green, red as bits 0, 1, 2; SGR as red, green, blue).
inline int SgrForeground(std::uint8_t attribute) {
  constexpr int Sgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ((attribute & 0x08) != 0 ? 90 : 30) + Sgr[attribute & 0x07];
}

// The rows of PromptRows that hold text, with their foreground as a terminal shows it.
struct TextRow {
  int Row;
  int Foreground;
  const char* Text;
};
inline const std::vector<TextRow> Instructions = [] {
  std::vector<TextRow> rows;
  for (const PromptRow& row : PromptRows) {
    if (row.Text[0] != '\0')
      rows.push_back(TextRow{row.Row, SgrForeground(row.Attribute), row.Text});
  }
  return rows;
}();

}  // namespace testsupport
