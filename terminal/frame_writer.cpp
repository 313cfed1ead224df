// The frame writer: keeps what the terminal shows and sends only what a frame changes, choosing
// among the motions, erases, repeats and scrolls the terminal's entry offers the fewest bytes.
#include "terminal/frame_writer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "terminal/motion.h"

namespace terminal {

using console::OutsideEncoding;

namespace {

// The visible rows and columns of the screen on the terminal.
int VisibleRows(const ShownScreen& s) { return std::min(console::Rows, s.Lines); }
int VisibleColumns(const ShownScreen& s) { return std::min(console::Columns, s.Cols); }

// What the terminal shows where it erased or scrolled in a row with the current pen.
ShownCell ErasedCell(const TerminalProfile& p, const ShownScreen& s) {
  ShownCell cell;
  cell.Known = s.PenKnown && !s.Current.Reverse;
  cell.Glyph = p.GlyphId[' '];
  cell.Look.Background = p.BackColorErase ? s.Current.Background : std::int8_t{-1};
  return cell;
}

// True when a shown cell looks like `glyph` in `pen`: a blank shows only its background.
bool Looks(const TerminalProfile& p, const ShownCell& shown, std::uint8_t glyph, const Pen& pen) {
  if (!shown.Known || shown.Glyph != glyph) return false;
  if (p.Blank[glyph])
    return shown.Look.Background == pen.Background && shown.Look.Reverse == pen.Reverse;
  return shown.Look == pen;
}

// True when `pen` draws `glyph` as it should look in `want`.
bool Draws(const TerminalProfile& p, std::uint8_t glyph, const Pen& pen, const Pen& want) {
  if (p.Blank[glyph]) return pen.Background == want.Background && pen.Reverse == want.Reverse;
  return pen == want;
}

// The bytes that change the pen to `want`. Attributes cannot be turned off one by one with the
// capabilities used here: one that goes away costs sgr0 and everything set again.
std::string PenBytes(const TerminalProfile& p, const ShownScreen& s, const Pen& want) {
  std::string out;
  Pen from = s.Current;
  const bool drop = !s.PenKnown || (from.Bold && !want.Bold) || (from.Blink && !want.Blink) ||
                    (from.Reverse && !want.Reverse) ||
                    (from.Foreground >= 0 && want.Foreground < 0) ||
                    (from.Background >= 0 && want.Background < 0);
  if (drop) {
    out += Padded(p[Cap::Sgr0]);
    from = Pen{};
  }
  if (want.Bold && !from.Bold) out += Padded(p[Cap::Bold]);
  if (want.Blink && !from.Blink) out += Padded(p[Cap::Blink]);
  if (want.Reverse && !from.Reverse) out += Padded(p[Cap::Rev]);
  if (want.Foreground >= 0 && want.Foreground != from.Foreground) {
    out += p[Cap::Setaf]
               ? Filled(p[Cap::Setaf], want.Foreground)
               : Filled(p[Cap::Setf], TerminalColor(want.Foreground & 7) + (want.Foreground & 8));
  }
  if (want.Background >= 0 && want.Background != from.Background) {
    out += p[Cap::Setab] ? Filled(p[Cap::Setab], want.Background)
                         : Filled(p[Cap::Setb], TerminalColor(want.Background & 7));
  }
  return out;
}

void SetPen(const TerminalProfile& p, ShownScreen& s, std::string& out, const Pen& want) {
  if (s.PenKnown && s.Current == want) return;
  out += PenBytes(p, s, want);
  s.Current = want;
  s.PenKnown = true;
}

std::string MotionBytes(const TerminalProfile& p, const ShownScreen& s, int row, int column) {
  return MotionFrom(p, s.CursorRow, s.CursorColumn, row, column);
}

void MoveTo(const TerminalProfile& p, ShownScreen& s, std::string& out, int row, int column) {
  out += MotionBytes(p, s, row, column);
  s.CursorRow = row;
  s.CursorColumn = column;
}

// The cursor went on past glyphs. From the terminal's last column it wraps at once to the next
// row (automatic margins without the newline glitch; on the last row that scrolled, which the
// writer keeps from happening, and the cursor is not taken as known), or waits there for the next
// glyph (with the glitch: the row is kept, the column is not taken as known, since terminals
// differ on where a motion from there starts), or stays (no automatic margins).
void Advance(const TerminalProfile& p, ShownScreen& s, int columns) {
  s.CursorColumn += columns;
  if (s.CursorColumn < s.Cols) return;
  if (!p.AutoMargins) {
    s.CursorColumn = s.Cols - 1;
  } else if (p.EatsNewline) {
    s.CursorColumn = -1;
  } else if (s.CursorRow >= 0 && s.CursorRow < s.Lines - 1) {
    ++s.CursorRow;
    s.CursorColumn = 0;
  } else {
    s.CursorRow = s.CursorColumn = -1;
  }
}

// The pen a blank is drawn in where the current one does not show it: the pen of the next
// glyph with ink of the same background on the row (no change of pen for the gaps between
// words), else the attribute's own.
Pen BlankPen(const TerminalProfile& p, const std::array<console::Cell, console::Columns>& cells,
             int column, int columns) {
  const Pen& own = p.Pens[cells[column].Attribute];
  for (int c = column + 1; c < columns; ++c) {
    const std::uint8_t byte = cells[c].Character;
    const Pen& next = p.Pens[cells[c].Attribute];
    if (p.Blank[p.GlyphId[byte]]) {
      if (next.Background != own.Background || next.Reverse != own.Reverse) break;
      continue;
    }
    if (next.Background == own.Background && next.Reverse == own.Reverse) return next;
    break;
  }
  return own;
}

// The terminal's last cell where writing it would wrap and scroll the screen (automatic margins
// that do not wait at the edge) and margins cannot be turned off: its glyph written one cell to
// the left and pushed into place by inserting a character before it, then the cell to the left
// written again. Left as it is where the entry cannot insert either.
void PutLastCellByInsert(const TerminalProfile& p, ShownScreen& s, std::string& out, int row,
                         int column, std::uint8_t glyph, const Pen& pen) {
  if ((p[Cap::Ich1] == nullptr && p[Cap::Ich] == nullptr) || column == 0 ||
      !s.Cells[row][column - 1].Known)
    return;
  const ShownCell left = s.Cells[row][column - 1];
  MoveTo(p, s, out, row, column - 1);
  SetPen(p, s, out, pen);
  out += p.GlyphBytes[glyph];
  s.CursorColumn = column;
  MoveTo(p, s, out, row, column - 1);
  out += p[Cap::Ich1] ? Padded(p[Cap::Ich1]) : Filled(p[Cap::Ich], 1);
  SetPen(p, s, out, left.Look);
  out += p.GlyphBytes[left.Glyph];
  s.Cells[row][column] = ShownCell{true, glyph, pen};
  s.CursorColumn = column;
}

// Writes the cell at (row, column) with the cursor already there.
void PutCell(const TerminalProfile& p, ShownScreen& s, std::string& out, int row, int column,
             const console::Cell& cell, const Pen& pen) {
  const std::uint8_t glyph = p.GlyphId[cell.Character];
  const bool lastCell = row == s.Lines - 1 && column == s.Cols - 1;
  const bool guard = lastCell && p.AutoMargins && !p.EatsNewline;
  if (guard && !(p[Cap::Rmam] && p[Cap::Smam])) {
    PutLastCellByInsert(p, s, out, row, column, glyph, pen);
    return;
  }
  SetPen(p, s, out, pen);
  if (guard) out += Padded(p[Cap::Rmam]);
  out += p.GlyphBytes[glyph];
  if (guard) out += Padded(p[Cap::Smam]);
  s.Cells[row][column] = ShownCell{true, glyph, pen};
  Advance(p, s, 1);
}

// Brings one row up to date. Runs of one glyph may go out as a repeat, runs of blanks as an
// erase of characters or of the line's end; cells already right are rewritten where that is
// cheaper than moving over them.
void WriteRow(const TerminalProfile& p, ShownScreen& s, std::string& out,
              const std::array<console::Cell, console::Columns>& cells, int row) {
  const int columns = VisibleColumns(s);
  auto& shown = s.Cells[row];
  auto wantPen = [&](int c) -> const Pen& { return p.Pens[cells[c].Attribute]; };
  auto glyphAt = [&](int c) { return p.GlyphId[cells[c].Character]; };
  auto right = [&](int c) { return Looks(p, shown[c], glyphAt(c), wantPen(c)); };
  int c = 0;
  while (c < columns) {
    if (right(c)) {
      ++c;
      continue;
    }
    // The cursor to c: by moving, or by rewriting the right cells before it with the pen it has.
    // Where the column is not known (lines inserted or deleted), a carriage return first.
    const bool columnKnown = s.CursorColumn >= 0;
    if (s.CursorRow == row && s.PenKnown &&
        (columnKnown ? s.CursorColumn < c : p[Cap::Cr] != nullptr)) {
      const int from = columnKnown ? s.CursorColumn : 0;
      std::string gap = columnKnown ? std::string() : Padded(p[Cap::Cr]);
      bool drawable = true;
      for (int g = from; g < c && drawable; ++g) {
        drawable = right(g) && Draws(p, glyphAt(g), s.Current, wantPen(g));
        gap += p.GlyphBytes[glyphAt(g)];
      }
      if (drawable && gap.size() <= MotionBytes(p, s, row, c).size()) {
        out += gap;
        s.CursorColumn = from;
        Advance(p, s, c - from);
      }
    }
    MoveTo(p, s, out, row, c);

    const std::uint8_t glyph = glyphAt(c);
    const Pen& want = wantPen(c);
    // The run of cells from c that one pen draws with the same glyph.
    const Pen pen = p.Blank[glyph] ? (s.PenKnown && Draws(p, glyph, s.Current, want)
                                          ? s.Current
                                          : BlankPen(p, cells, c, columns))
                                   : want;
    int end = c + 1;
    while (end < columns && glyphAt(end) == glyph && Draws(p, glyph, pen, wantPen(end))) ++end;
    // Only up to the run's last changed cell.
    int changedEnd = end;
    while (changedEnd > c + 1 && right(changedEnd - 1)) --changedEnd;

    // A repeat that would write the terminal's last cell where that wraps and scrolls stops one
    // cell short; that cell goes out as PutCell writes it.
    const bool lastCellGuarded =
        row == s.Lines - 1 && changedEnd == s.Cols && p.AutoMargins && !p.EatsNewline;
    enum { Plain, Repeat, EraseChars, EraseLine } choice = Plain;
    const int plainCount = changedEnd - c;
    std::size_t bestCost = p.GlyphBytes[glyph].size() * static_cast<std::size_t>(plainCount);
    const bool ascii = static_cast<unsigned char>(p.GlyphBytes[glyph][0]) < 0x80 &&
                       p.GlyphBytes[glyph].size() == 1;
    std::string repeat;
    // Where the last cell is pushed into place by an insert, the cell before it is written again
    // by that trick: the repeat stops short of both.
    const bool pushed = lastCellGuarded && !(p[Cap::Rmam] && p[Cap::Smam]) &&
                        (p[Cap::Ich1] || p[Cap::Ich]) && plainCount >= 2;
    const int repeatCount = pushed ? plainCount - 2 : lastCellGuarded ? plainCount - 1 : plainCount;
    if (p[Cap::Rep] && ascii && repeatCount >= 2) {
      repeat = Filled(p[Cap::Rep], p.GlyphBytes[glyph][0], repeatCount);
      const std::size_t cost =
          repeat.size() +
          p.GlyphBytes[glyph].size() * static_cast<std::size_t>(plainCount - repeatCount);
      if (cost < bestCost) {
        bestCost = cost;
        choice = Repeat;
      }
    }
    // An erase shows blanks of the pen's background where the terminal has bce, else of its
    // default.
    Pen erasePen = pen;
    erasePen.Reverse = false;
    const bool erasable =
        glyph == p.GlyphId[' '] && !want.Reverse &&
        (p.BackColorErase ? want.Background == pen.Background : want.Background < 0);
    std::string eraseLine, eraseChars;
    // On a terminal wider than the screen the erase goes on past it, where the clear left blanks
    // of light grey on black: only that background may be erased into there.
    const bool pastScreen = s.Cols > columns && erasePen.Background != p.Pens[0x07].Background;
    if (erasable && end == columns && p[Cap::El] && !pastScreen) {
      eraseLine = Padded(p[Cap::El]);
      if (eraseLine.size() < bestCost) {
        bestCost = eraseLine.size();
        choice = EraseLine;
      }
    }
    if (erasable && p[Cap::Ech] && plainCount >= 2) {
      eraseChars = Filled(p[Cap::Ech], plainCount);
      // The cursor stays: moving on past the run costs a motion, priced from the run's end.
      const std::string after =
          changedEnd < columns ? MotionFrom(p, row, c, row, changedEnd) : std::string();
      if (eraseChars.size() + after.size() < bestCost) {
        bestCost = eraseChars.size() + after.size();
        choice = EraseChars;
      }
    }
    switch (choice) {
      case Plain:
        for (int k = c; k < changedEnd; ++k) PutCell(p, s, out, row, k, cells[k], pen);
        break;
      case Repeat:
        SetPen(p, s, out, pen);
        out += repeat;
        for (int k = c; k < c + repeatCount; ++k) shown[k] = ShownCell{true, glyph, pen};
        Advance(p, s, repeatCount);
        // The cell before the last one as it is to look, for the insert to write it again.
        if (pushed) shown[changedEnd - 2] = ShownCell{true, glyph, pen};
        if (repeatCount < plainCount)
          PutCell(p, s, out, row, changedEnd - 1, cells[changedEnd - 1], pen);
        break;
      case EraseLine:
      case EraseChars: {
        SetPen(p, s, out, erasePen);
        out += choice == EraseLine ? eraseLine : eraseChars;
        const int last = choice == EraseLine ? columns : changedEnd;
        for (int k = c; k < last; ++k) shown[k] = ErasedCell(p, s);
        break;
      }
    }
    c = choice == EraseLine ? columns : changedEnd;
  }
}

// The two ways to scroll a band: at the edge of the whole terminal or of a region set around
// the band (ind, indn, ri, rin, with csr), or by deleting or inserting lines at the band's top
// where the band reaches the terminal's bottom (dl1, dl, il1, il).
enum class ScrollWay { Edge, Lines };

// The bytes that scroll rows top..bottom of the terminal by `count` rows (up for a positive
// count: the rows move up, blanks come in at the bottom; down for a negative one) in `way`, and
// where they leave the cursor. Empty when the entry cannot.
std::string ScrollBytes(const TerminalProfile& p, ShownScreen& s, int top, int bottom, int count,
                        ScrollWay way) {
  const int n = std::abs(count);
  const bool up = count > 0;
  // The fewer bytes of `one` n times and `many` with n.
  auto repeated = [&](const char* one, const char* many) {
    const std::string ones = one ? Times(Padded(one), n) : std::string();
    const std::string manyBytes = many ? Filled(many, n) : std::string();
    return !ones.empty() && (manyBytes.empty() || ones.size() <= manyBytes.size()) ? ones
                                                                                   : manyBytes;
  };
  std::string bytes;
  if (way == ScrollWay::Edge) {
    const char* one = up ? p[Cap::Ind] : p[Cap::Ri];
    const char* many = up ? p[Cap::Indn] : p[Cap::Rin];
    const bool whole = top == 0 && bottom == s.Lines - 1;
    if (!(one || many) || !(whole || p[Cap::Csr])) return {};
    int row = s.CursorRow, column = s.CursorColumn;
    if (!whole) {
      bytes += Filled(p[Cap::Csr], top, bottom);
      row = column = -1;  // where setting a region leaves the cursor varies
    }
    const int edge = up ? bottom : top;
    const int to = column >= 0 ? column : 0;
    bytes += MotionFrom(p, row, column, edge, to);
    s.CursorRow = edge;
    s.CursorColumn = to;
    const std::string scroll = repeated(one, many);
    if (scroll.empty()) return {};
    bytes += scroll;
    if (IsLineFeed(one) && scroll == Times("\n", n) && p.LineFeedReturns) s.CursorColumn = 0;
    if (!whole) {
      bytes += Filled(p[Cap::Csr], 0, s.Lines - 1);
      s.CursorRow = s.CursorColumn = -1;
    }
    return bytes;
  }
  const char* lineOne = up ? p[Cap::Dl1] : p[Cap::Il1];
  const char* lines = up ? p[Cap::Dl] : p[Cap::Il];
  if (bottom != s.Lines - 1 || !(lineOne || lines)) return {};
  bytes = MotionFrom(p, s.CursorRow, s.CursorColumn, top,
                     s.CursorColumn >= 0 && s.CursorRow >= 0 ? s.CursorColumn : 0);
  bytes += repeated(lineOne, lines);
  // The cursor stays on its row; some terminals take it to the left margin, others leave it.
  s.CursorRow = top;
  s.CursorColumn = -1;
  return bytes;
}

// Scrolls rows top..bottom of the terminal by `count` rows and follows it in what the terminal
// shows. False when the entry cannot.
bool Scroll(const TerminalProfile& p, ShownScreen& s, std::string& out, int top, int bottom,
            int count, ScrollWay way) {
  const std::string bytes = ScrollBytes(p, s, top, bottom, count, way);
  if (bytes.empty()) return false;
  out += bytes;
  const int n = std::abs(count);
  const int rows = VisibleRows(s);
  auto& cells = s.Cells;
  const ShownCell erased = ErasedCell(p, s);
  if (count > 0) {
    for (int r = top; r <= bottom && r < rows; ++r) {
      if (r + n <= bottom && r + n < rows) {
        cells[r] = cells[r + n];
      } else {
        cells[r].fill(erased);
      }
    }
  } else {
    for (int r = std::min(bottom, rows - 1); r >= top; --r) {
      if (r - n >= top) {
        cells[r] = cells[r - n];
      } else {
        cells[r].fill(erased);
      }
    }
  }
  return true;
}

// True when row `shown` of the terminal looks like row `cells` of the frame.
bool RowLooks(const TerminalProfile& p, const ShownScreen& s,
              const std::array<ShownCell, console::Columns>& shown,
              const std::array<console::Cell, console::Columns>& cells) {
  const int columns = VisibleColumns(s);
  for (int c = 0; c < columns; ++c) {
    if (!Looks(p, shown[c], p.GlyphId[cells[c].Character], p.Pens[cells[c].Attribute]))
      return false;
  }
  return true;
}

// Every changed row written, and the cursor placed and shown or hidden. A trial that reaches
// `limit` bytes is given up (false): it cannot be the cheapest.
bool WriteRowsAndCursor(const TerminalProfile& p, ShownScreen& s, std::string& out,
                        const console::Screen& screen, std::size_t limit = SIZE_MAX) {
  const int rows = VisibleRows(s);
  for (int r = 0; r < rows; ++r) {
    WriteRow(p, s, out, screen.Cells[r], r);
    if (out.size() >= limit) return false;
  }
  const int row = screen.CursorRow - 1, column = screen.CursorColumn - 1;
  const bool shown = !console::CursorHidden(screen) && row < rows && column < VisibleColumns(s);
  if (!shown) {
    if (s.CursorVisible != 0 && p[Cap::Civis]) {
      out += Padded(p[Cap::Civis]);
      s.CursorVisible = 0;
    }
    return out.size() < limit;
  }
  MoveTo(p, s, out, row, column);
  if (s.CursorVisible != 1) {
    out += Padded(p[Cap::Cnorm]);
    s.CursorVisible = 1;
  }
  return out.size() < limit;
}

// A clear of the whole terminal in the pen of light grey on black, where the terminal may show
// anything.
void ClearAll(const TerminalProfile& p, ShownScreen& s, std::string& out) {
  SetPen(p, s, out, p.Pens[0x07]);
  if (p[Cap::Clear]) {
    out += Padded(p[Cap::Clear]);
  } else {
    MoveTo(p, s, out, 0, 0);
    out += Padded(p[Cap::Ed]);
  }
  s.CursorRow = s.CursorColumn = 0;
  const ShownCell blank = (p[Cap::Clear] || p[Cap::Ed]) ? ErasedCell(p, s) : ShownCell{};
  for (auto& row : s.Cells) row.fill(blank);
  s.Cleared = true;
}

}  // namespace

void SetUpWriter(FrameWriter& w, const OutsideEncoding& encoding, bool lineFeedReturns) {
  LoadProfile(w.Profile, encoding, lineFeedReturns);
  ForgetShown(w);
}

void ForgetShown(FrameWriter& w) {
  ShownScreen& s = w.Shown;
  for (auto& row : s.Cells) row.fill(ShownCell{});
  s.PenKnown = false;
  s.CursorRow = s.CursorColumn = -1;
  s.CursorVisible = -1;
  s.Cleared = false;
}

void ResizeWriter(FrameWriter& w, int lines, int columns) {
  w.Shown.Lines = std::max(1, lines);
  w.Shown.Cols = std::max(1, columns);
  ForgetShown(w);
}

std::string WriteFrame(FrameWriter& w, const console::Screen& screen) {
  const TerminalProfile& p = w.Profile;
  std::string prefix;
  if (!w.Shown.Cleared) ClearAll(p, w.Shown, prefix);
  const ShownScreen start = w.Shown;
  std::string best;
  ShownScreen bestState = start;
  WriteRowsAndCursor(p, bestState, best, screen);

  // A scroll of the screen or of a band of rows by k: the rows of the frame found k rows lower
  // (or higher) on the terminal, moved there instead of written again, where that is cheaper.
  const int rows = VisibleRows(start);
  std::array<bool, console::Rows> same{};
  for (int r = 0; r < rows; ++r) same[r] = RowLooks(p, start, start.Cells[r], screen.Cells[r]);
  for (int k = 1; k < rows; ++k) {
    for (int sign : {1, -1}) {
      auto moved = [&](int x) {
        const int from = x + sign * k;
        return from >= 0 && from < rows && RowLooks(p, start, start.Cells[from], screen.Cells[x]);
      };
      // The longest band of frame rows that the terminal shows k rows away and not in place.
      int bestTop = -1, bestLength = 0;
      for (int r = 0; r < rows;) {
        if (!moved(r)) {
          ++r;
          continue;
        }
        int e = r, gain = 0;
        while (e < rows && moved(e)) gain += same[e++] ? 0 : 1;
        if (gain > 0 && e - r > bestLength) {
          bestTop = r;
          bestLength = e - r;
        }
        r = e;
      }
      if (bestTop < 0) continue;
      // Up: frame rows top.. come from terminal rows top+k.., so the band top..top+length-1+k
      // moves up; down: from top-k.., the band top-k..top+length-1 moves down. The band may
      // also be taken out to the screen's edges, where the rows it moves past cost little to
      // mend (a blank row scrolled in where a blank row is wanted) and no region needs setting.
      const int bandTop = sign > 0 ? bestTop : bestTop - k;
      const int bandBottom = sign > 0 ? bestTop + bestLength - 1 + k : bestTop + bestLength - 1;
      // Lines inserted or deleted at the cursor's row need no motion there: the band may start
      // at that row too, where the rows above it already look right or are cheap to mend.
      const int at = start.CursorRow >= 0 && start.CursorRow < rows ? start.CursorRow : bandTop;
      const std::array<std::pair<int, int>, 6> bands = {{{bandTop, bandBottom},
                                                         {0, bandBottom},
                                                         {bandTop, rows - 1},
                                                         {0, rows - 1},
                                                         {at, rows - 1},
                                                         {at, bandBottom}}};
      for (std::size_t b = 0; b < bands.size(); ++b) {
        auto [top, bottom] = bands[b];
        if (bottom - top < k) continue;
        if (std::find(bands.begin(), bands.begin() + static_cast<long>(b), bands[b]) !=
            bands.begin() + static_cast<long>(b))
          continue;
        // A band from the top to the screen's last row, on a terminal as high as the screen, is
        // the whole terminal: no scroll region to set.
        if (top == 0 && bottom == rows - 1 && rows == start.Lines) bottom = start.Lines - 1;
        // Where a scroll fills with the current background (bce), the pen may be set first to
        // the background the first row brought in wants, so that it comes in as it should.
        // Only the background changes where the pen is known.
        const int firstIn = sign > 0 ? bottom - k + 1 : top;
        Pen fill = firstIn < rows ? p.Pens[screen.Cells[firstIn][0].Attribute] : start.Current;
        if (start.PenKnown && !start.Current.Reverse) {
          const std::int8_t background = fill.Background;
          fill = start.Current;
          fill.Background = background;
        }
        fill.Reverse = false;
        const bool refill = p.BackColorErase && firstIn < rows &&
                            (!start.PenKnown || start.Current.Background != fill.Background ||
                             start.Current.Reverse);
        for (ScrollWay way : {ScrollWay::Edge, ScrollWay::Lines}) {
          for (bool setFill : {false, true}) {
            if (setFill && !refill) continue;
            ShownScreen trial = start;
            std::string bytes;
            if (setFill) SetPen(p, trial, bytes, fill);
            if (!Scroll(p, trial, bytes, top, bottom, sign * k, way) || bytes.size() >= best.size())
              continue;
            if (!WriteRowsAndCursor(p, trial, bytes, screen, best.size())) continue;
            if (bytes.size() < best.size()) {
              best = std::move(bytes);
              bestState = trial;
            }
          }
        }
      }
    }
  }
  w.Shown = bestState;
  return prefix + best;
}

}  // namespace terminal
