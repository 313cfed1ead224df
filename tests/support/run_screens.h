// What the end-to-end tests of the program expect, on any terminal or console: the old score
// file they start from, what it becomes, and the instruction rows with their colours.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// An old-layout score file of ten entries with CR LF line ends.
inline std::string OldScoreFile() {
  std::string text;
  for (int k = 1; k <= 10; ++k) {
    text += "Player " + std::to_string(k) + "\r\n" + std::to_string(100 * k) + "\r\n" + std::to_string(-k) + "\r\n";
  }
  return text;
}

// The instruction rows, their colours as the pane shows them (bright colours 90-97 where the
// terminal has 16 colours), all on black.
struct TextRow {
  int Row;
  int Foreground;
  const char* Text;
};
inline const TextRow Instructions[] = {
    {2, 96, "Thank you for taking the time to update TOLVANE."},
    {3, 96, "At the end of the SYSOP.TLV document is a listing of all fixes, changes, and"},
    {4, 96, "additions that have been made to the game, too numerous to mention here."},
    {6, 91, "The upgrade process will update your SCOREDAT.TLV file to reflect the new data"},
    {7, 91, "structure.  Remember to add the new line in the configuration files as"},
    {8, 91, "indicated in UPGRADE.TLV.  Also remember to copy all the new executable files"},
    {9, 91, "into the TOLVANE directory."},
    {11, 93, "Be sure that you are in the old TOLVANE directory before running continuing..."},
    {13, 95, "Press ENTER to continue with the installation process or any other key to"},
    {14, 95, "abort: "},
};

// True when `text` is the new layout of OldScoreFile: each name followed by a date line.
inline bool IsConverted(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start != text.size() || lines.size() != 40) return false;
  for (int k = 1; k <= 10; ++k) {
    const std::string& date = lines[4 * k - 3];
    const bool dateShape = date.size() == 10 && date[2] == '/' && date[5] == '/';
    if (lines[4 * k - 4] != "Player " + std::to_string(k) || !dateShape ||
        lines[4 * k - 2] != std::to_string(100 * k) || lines[4 * k - 1] != std::to_string(-k)) {
      return false;
    }
  }
  return true;
}

}  // namespace testsupport
