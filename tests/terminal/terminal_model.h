// A small model of a terminal for the tests: it takes the bytes a writer sends (the ANSI and VT100
// sequences the common terminfo entries use) and keeps what the screen then shows, with the
// entry's automatic margins, newline glitch and background colour erase. A sequence it does not
// know is noted, so that a test sees bytes no terminal of the table would take.
#pragma once

#include <string>
#include <vector>

#include "tests/support/sgr.h"

namespace termmodel {

struct ModelCell {
  std::string Glyph = " ";
  int Foreground = -1;  // the terminal's colour number; -1 its default
  int Background = -1;
  bool Bold = false, Blink = false, Reverse = false;
};

struct Terminal {
  int Lines = 25, Cols = 80;
  bool AutoMargins = true, EatsNewline = true, BackColorErase = true;
  bool LineFeedReturns = false;  // the tty turns LF into CR LF on the way
  std::vector<std::vector<ModelCell>> Cells;
  int Row = 0, Column = 0;
  bool PendingWrap = false;
  bool CursorShown = true;
  bool Margins = true;  // automatic margins on (rmam/smam)
  int Top = 0, Bottom = 24;
  ModelCell Pen;  // the glyph unused: the attributes and colours set
  std::string LastGlyph = " ";
  int SavedRow = 0, SavedColumn = 0;
  std::vector<std::string> Unknown;  // sequences not understood
  long Scrolls = 0;                  // rows scrolled off the top of the whole main screen
  // The alternate screen (?1049): the main screen's cells, cursor and pen kept meanwhile. The
  // scroll region and the margins are the terminal's, on either screen.
  bool OnAlternate = false;
  std::vector<std::vector<ModelCell>> MainCells;
  int MainRow = 0, MainColumn = 0;
  ModelCell MainPen;

  // A terminal of `lines` x `cols` whose cells all show `fill` (what it held before).
  void Reset(int lines, int cols, const std::string& fill = "?") {
    Lines = lines;
    Cols = cols;
    Cells.assign(lines, std::vector<ModelCell>(cols));
    for (auto& row : Cells) {
      for (auto& cell : row) cell.Glyph = fill;
    }
    Row = Column = 0;
    PendingWrap = false;
    Top = 0;
    Bottom = lines - 1;
    OnAlternate = false;
  }

  ModelCell Erased() const {
    ModelCell cell;
    if (BackColorErase) cell.Background = Pen.Background;
    return cell;
  }

  void ScrollUp(int top, int bottom, int n) {
    for (int k = 0; k < n; ++k) {
      if (top == 0 && bottom == Lines - 1 && !OnAlternate) ++Scrolls;
      for (int r = top; r < bottom; ++r) Cells[r] = Cells[r + 1];
      Cells[bottom].assign(Cols, Erased());
    }
  }
  void ScrollDown(int top, int bottom, int n) {
    for (int k = 0; k < n; ++k) {
      for (int r = bottom; r > top; --r) Cells[r] = Cells[r - 1];
      Cells[top].assign(Cols, Erased());
    }
  }
  void LineFeed() {
    PendingWrap = false;
    if (Row == Bottom) {
      ScrollUp(Top, Bottom, 1);
    } else if (Row < Lines - 1) {
      ++Row;
    }
  }
  void Put(const std::string& glyph) {
    if (PendingWrap) {
      PendingWrap = false;
      Column = 0;
      LineFeed();
    }
    ModelCell cell = Pen;
    cell.Glyph = glyph;
    Cells[Row][Column] = cell;
    LastGlyph = glyph;
    if (Column < Cols - 1) {
      ++Column;
    } else if (Margins && AutoMargins) {
      if (EatsNewline) {
        PendingWrap = true;
      } else {
        Column = 0;
        LineFeed();
      }
    }
  }
  void Sgr(const std::string& body) {
    testsupport::SgrPen pen{Pen.Foreground, Pen.Background, Pen.Bold, Pen.Blink, Pen.Reverse};
    testsupport::ApplySgr(testsupport::SgrParameters(body), pen, &Unknown);
    Pen.Foreground = pen.Foreground;
    Pen.Background = pen.Background;
    Pen.Bold = pen.Bold;
    Pen.Blink = pen.Blink;
    Pen.Reverse = pen.Reverse;
  }
  void Csi(const std::string& body, char final) {
    const bool privateMode = !body.empty() && (body[0] == '?' || body[0] == '>');
    std::vector<int> p;
    std::string number;
    bool any = false;
    for (char ch : privateMode ? body.substr(1) : body) {
      if (ch == ';') {
        p.push_back(any ? std::stoi(number) : 0);
        number.clear();
        any = false;
      } else {
        number += ch;
        any = true;
      }
    }
    if (any || !p.empty()) p.push_back(any ? std::stoi(number) : 0);
    auto arg = [&](std::size_t i, int fallback) {
      return i < p.size() && p[i] != 0 ? p[i] : fallback;
    };
    if (privateMode) {
      const std::string mode = body + final;
      if (mode == "?7l") Margins = false;
      if (mode == "?7h") Margins = true;
      if (mode == "?25l") CursorShown = false;
      if (mode == "?25h") CursorShown = true;
      if (mode == "?1049h" && !OnAlternate) {
        MainCells = Cells;
        MainRow = Row, MainColumn = Column;
        MainPen = Pen;
        for (auto& row : Cells) row.assign(Cols, Erased());
        OnAlternate = true;
      }
      if (mode == "?1049l" && OnAlternate) {
        Cells = MainCells;
        Row = MainRow, Column = MainColumn;
        Pen = MainPen;
        PendingWrap = false;
        OnAlternate = false;
      }
      return;  // the cursor's look and other modes: nothing the cells show
    }
    if (final != 'm') PendingWrap = false;
    switch (final) {
      case 'H':
      case 'f':
        Row = std::min(arg(0, 1), Lines) - 1;
        Column = std::min(arg(1, 1), Cols) - 1;
        break;
      case 'd':
        Row = std::min(arg(0, 1), Lines) - 1;
        break;
      case 'G':
        Column = std::min(arg(0, 1), Cols) - 1;
        break;
      case 'A':
        Row = std::max(Row - arg(0, 1), 0);
        break;
      case 'B':
        Row = std::min(Row + arg(0, 1), Lines - 1);
        break;
      case 'C':
        Column = std::min(Column + arg(0, 1), Cols - 1);
        break;
      case 'D':
        Column = std::max(Column - arg(0, 1), 0);
        break;
      case 'K':
        for (int c = Column; c < Cols; ++c) Cells[Row][c] = Erased();
        break;
      case 'J':
        if (arg(0, 0) == 2) {
          for (auto& row : Cells) row.assign(Cols, Erased());
        } else {
          for (int c = Column; c < Cols; ++c) Cells[Row][c] = Erased();
          for (int r = Row + 1; r < Lines; ++r) Cells[r].assign(Cols, Erased());
        }
        break;
      case 'X':
        for (int c = Column; c < std::min(Cols, Column + arg(0, 1)); ++c) Cells[Row][c] = Erased();
        break;
      case 'b':
        for (int k = 0; k < arg(0, 1); ++k) Put(LastGlyph);
        break;
      case '@': {
        auto& row = Cells[Row];
        for (int k = 0; k < arg(0, 1); ++k) {
          row.insert(row.begin() + Column, Erased());
          row.pop_back();
        }
        break;
      }
      case 'L':
        if (Row >= Top && Row <= Bottom) ScrollDown(Row, Bottom, arg(0, 1));
        Column = 0;
        break;
      case 'M':
        if (Row >= Top && Row <= Bottom) ScrollUp(Row, Bottom, arg(0, 1));
        Column = 0;
        break;
      case 'S':
        ScrollUp(Top, Bottom, arg(0, 1));
        break;
      case 'T':
        ScrollDown(Top, Bottom, arg(0, 1));
        break;
      case 'r':
        Top = arg(0, 1) - 1;
        Bottom = std::min(arg(1, Lines), Lines) - 1;
        Row = Column = 0;
        break;
      case 'm':
        Sgr(body);
        break;
      case 't':
      case 'h':
      case 'l':
      case 'c':
        break;  // window title stack, modes, the Linux console's cursor look
      default:
        Unknown.push_back("CSI " + body + final);
    }
  }

  // Takes the bytes a terminal is sent.
  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        if (i + 1 >= bytes.size()) {
          Unknown.push_back("ESC at the end");
          return;
        }
        const char next = bytes[i + 1];
        if (next == '[') {
          std::size_t j = i + 2;
          while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
          if (j >= bytes.size()) {
            Unknown.push_back("CSI without an end");
            return;
          }
          Csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
          i = j + 1;
        } else if (next == 'M') {
          PendingWrap = false;
          if (Row == Top) {
            ScrollDown(Top, Bottom, 1);
          } else if (Row > 0) {
            --Row;
          }
          i += 2;
        } else if (next == '(' || next == ')') {
          i += 3;
        } else if (next == '7') {
          SavedRow = Row, SavedColumn = Column;
          i += 2;
        } else if (next == '8') {
          Row = SavedRow, Column = SavedColumn;
          i += 2;
        } else {
          Unknown.push_back(std::string("ESC ") + next);
          i += 2;
        }
        continue;
      }
      if (b == '\r') {
        Column = 0;
        PendingWrap = false;
      } else if (b == '\n') {
        if (LineFeedReturns) Column = 0;
        LineFeed();
      } else if (b == '\b') {
        PendingWrap = false;
        if (Column > 0) --Column;
      } else if (b == 0x07 || b == 0x0E || b == 0x0F || b == 0x00) {
        // bell, character sets, padding
      } else if (b < 0x20) {
        Unknown.push_back("control " + std::to_string(b));
      } else {
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        Put(bytes.substr(i, length));
        i += length;
        continue;
      }
      ++i;
    }
  }
};

}  // namespace termmodel
