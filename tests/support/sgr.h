// The one decoder of SGR sequences (ESC [ ... m) for the tests: what the terminal model takes from
// a writer and what tmux's capture-pane -e gives back, in the terminal's colour numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The attributes and colours SGR sets. Colours are the terminal's numbers: 0-7, 8-15 bright,
// 16-255 from the 256-colour forms; -1 the terminal's default.
struct SgrPen {
  int Foreground = -1;
  int Background = -1;
  bool Bold = false, Blink = false, Reverse = false;
  bool operator==(const SgrPen&) const = default;
};

// The numbers of an SGR sequence's body ("1;31" gives 1, 31; an empty one or field is 0).
inline std::vector<int> SgrParameters(std::string_view body) {
  std::vector<int> params;
  int value = 0;
  for (char ch : body) {
    if (ch == ';') {
      params.push_back(value);
      value = 0;
    } else if (ch >= '0' && ch <= '9') {
      value = value * 10 + (ch - '0');
    }
  }
  params.push_back(value);
  return params;
}

// Applies `params` to `pen`; each number it does not know goes into `unknown` when given.
inline void ApplySgr(const std::vector<int>& params, SgrPen& pen,
                     std::vector<std::string>* unknown = nullptr) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int n = params[i];
    if (n == 0) {
      pen = SgrPen{};
    } else if (n == 1) {
      pen.Bold = true;
    } else if (n == 22) {
      pen.Bold = false;
    } else if (n == 5) {
      pen.Blink = true;
    } else if (n == 25) {
      pen.Blink = false;
    } else if (n == 7) {
      pen.Reverse = true;
    } else if (n == 27) {
      pen.Reverse = false;
    } else if (n == 10) {
      // the primary font
    } else if (n >= 30 && n <= 37) {
      pen.Foreground = n - 30;
    } else if (n == 39) {
      pen.Foreground = -1;
    } else if (n >= 40 && n <= 47) {
      pen.Background = n - 40;
    } else if (n == 49) {
      pen.Background = -1;
    } else if (n >= 90 && n <= 97) {
      pen.Foreground = n - 90 + 8;
    } else if (n >= 100 && n <= 107) {
      pen.Background = n - 100 + 8;
    } else if ((n == 38 || n == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      (n == 38 ? pen.Foreground : pen.Background) = params[i + 2];
      i += 2;
    } else if (unknown != nullptr) {
      unknown->push_back("SGR " + std::to_string(n));
    }
  }
}

}  // namespace testsupport
