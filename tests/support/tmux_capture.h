// What the tests that run a program in tmux share: shell quoting, running a command for its
// output, lines, and the cells of a pane with their colours as capture-pane -e gives them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/sgr.h"

namespace testsupport {

// `text` quoted for sh.
inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs `command` with sh and returns what it printed.
inline std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// `text` cut at its line ends.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// True when tmux can be run.
inline bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// One cell of a pane as capture-pane -e describes it.
struct StyledCell {
  std::string Glyph;
  int Foreground = 39;  // SGR numbers: 30-37, 90-97; 39 default
  int Background = 49;  // 40-47, 100-107; 49 default
  bool Bold = false;
  bool Reverse = false;
};

// The SGR sequences of capture-pane -e applied cell by cell; the style carries across lines.
inline std::vector<std::vector<StyledCell>> ParseStyled(const std::string& text) {
  std::vector<std::vector<StyledCell>> rows(1);
  StyledCell style;
  SgrPen pen;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = text.find_first_of("ABCDEFGHJKSTfmsu", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        ApplySgr(SgrParameters(std::string_view(text).substr(i + 2, end - i - 2)), pen);
        style.Foreground = pen.Foreground < 0    ? 39
                           : pen.Foreground < 8  ? 30 + pen.Foreground
                           : pen.Foreground < 16 ? 90 + pen.Foreground - 8
                                                 : 1000 + pen.Foreground;
        style.Background = pen.Background < 0    ? 49
                           : pen.Background < 8  ? 40 + pen.Background
                           : pen.Background < 16 ? 100 + pen.Background - 8
                                                 : 1000 + pen.Background;
        style.Bold = pen.Bold;
        style.Reverse = pen.Reverse;
      }
      i = end + 1;
    } else {
      std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      StyledCell cell = style;
      cell.Glyph = text.substr(i, length);
      rows.back().push_back(cell);
      i += length;
    }
  }
  return rows;
}

}  // namespace testsupport
