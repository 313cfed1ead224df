// The score files the end-to-end and flow tests start from, in the old layout, and what a
// conversion makes of them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// An old-layout score file of ten entries with CR LF line ends: "`tag` k", 100 k and -k. The tag
// tells two folders' files apart.
inline std::string OldScoreFile(const std::string& tag = "Player") {
  std::string text;
  for (int k = 1; k <= 10; ++k) {
    text += tag + " " + std::to_string(k) + "\r\n" + std::to_string(100 * k) + "\r\n" +
            std::to_string(-k) + "\r\n";
  }
  return text;
}

// OldScoreFile(tag) in the new layout, dated `date` (MM/DD/YYYY).
inline std::string NewScoreFile(const std::string& date, const std::string& tag = "Player") {
  std::string text;
  for (int k = 1; k <= 10; ++k) {
    text += tag + " " + std::to_string(k) + "\r\n";
    text += date + "\r\n" + std::to_string(100 * k) + "\r\n" + std::to_string(-k) + "\r\n";
  }
  return text;
}

// True when `text` is OldScoreFile(tag) in the new layout, on whatever date.
inline bool IsConverted(const std::string& text, const std::string& tag = "Player") {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start != text.size() || lines.size() != 40) return false;
  for (int k = 1; k <= 10; ++k) {
    const std::string& date = lines[4 * k - 3];
    const bool dateShape = date.size() == 10 && date[2] == '/' && date[5] == '/';
    if (lines[4 * k - 4] != tag + " " + std::to_string(k) || !dateShape ||
        lines[4 * k - 2] != std::to_string(100 * k) || lines[4 * k - 1] != std::to_string(-k)) {
      return false;
    }
  }
  return true;
}

}  // namespace testsupport
