// The frame writer: keeps what the terminal shows and sends only what a frame changes, choosing
// among the motions, erases, repeats and scrolls the terminal's entry offers the fewest bytes on
// the line. Each way to scroll is a trial priced row by row against the rows the terminal
// already shows, where they would move: a row that would look right costs nothing, and a trial
// whose rows cannot all be mended within the best price so far is given up before it is priced.
// Only the chosen way is sent.
#include "terminal/frame_writer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terminal/motion.h"

namespace terminal {

using console::Cell;
using console::Columns;
using console::OutsideEncoding;
using console::Rows;
using console::Screen;

namespace {

// Where the bytes of a trial or of the frame go: a trial only counts what the line would carry;
// the frame sends the bytes too.
struct Counted {
  static constexpr bool Sends = false;
  int Bytes = 0;
};
struct Sending {
  static constexpr bool Sends = true;
  std::string& Text;
  int Bytes = 0;
};

template <class Out>
void Send(const TerminalProfile& p, Out& out, Cap cap) {
  out.Bytes += Price(p, cap);
  if constexpr (Out::Sends) out.Text += p.Texts[static_cast<std::size_t>(cap)];
}

template <class Out>
void Send(const TerminalProfile& p, Out& out, Cap cap, int first, int second = 0) {
  out.Bytes += Price(p, cap, first, second);
  if constexpr (Out::Sends) out.Text += Filled(p[cap], first, second);
}

int GlyphPrice(const TerminalProfile& p, std::uint8_t glyph) { return p.GlyphSize[glyph]; }

template <class Out>
void SendGlyph(const TerminalProfile& p, Out& out, std::uint8_t glyph) {
  out.Bytes += GlyphPrice(p, glyph);
  if constexpr (Out::Sends) out.Text += p.GlyphBytes[glyph];
}

// An inserted character: the way the last cell is pushed into place.
template <class Out>
void SendInsert(const TerminalProfile& p, Out& out) {
  if (p[Cap::Ich1] != nullptr) {
    Send(p, out, Cap::Ich1);
  } else {
    Send(p, out, Cap::Ich, 1);
  }
}

// The visible rows and columns of the screen on the terminal.
int VisibleRows(const PrintHead& h) { return std::min(Rows, h.Lines); }
int VisibleColumns(const PrintHead& h) { return std::min(Columns, h.Cols); }

// What the terminal shows where it erased or scrolled in a row with the current pen.
ShownCell ErasedCell(const TerminalProfile& p, const PrintHead& h) {
  ShownCell cell;
  cell.Known = h.PenKnown && !h.Current.Reverse;
  cell.Glyph = p.GlyphId[' '];
  cell.Look.Background = p.BackColorErase ? h.Current.Background : std::int8_t{-1};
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

// A colour (the terminal's number) by the ANSI capability, or by the older one that numbers the
// colours as the PC does, whichever is shorter: some entries give the older one a short form for
// the eight colours. The older one is used for those eight alone, since entries differ on what
// it does with the bright ones.
template <class Out>
void SendColour(const TerminalProfile& p, Out& out, Cap ansi, Cap pc, int colour) {
  const int older = colour < 8 ? Price(p, pc, TerminalColor(colour)) : 0;
  if (p[ansi] != nullptr && (older == 0 || Price(p, ansi, colour) <= older)) {
    Send(p, out, ansi, colour);
  } else {
    Send(p, out, pc, TerminalColor(colour & 7) + (colour & 8));
  }
}

// The bytes that change the pen to `want`. Attributes cannot be turned off one by one with the
// capabilities used here: one that goes away costs sgr0 and everything set again.
template <class Out>
void SendPen(const TerminalProfile& p, const PrintHead& h, Out& out, const Pen& want) {
  Pen from = h.Current;
  const bool drop = !h.PenKnown || (from.Bold && !want.Bold) || (from.Blink && !want.Blink) ||
                    (from.Reverse && !want.Reverse) ||
                    (from.Foreground >= 0 && want.Foreground < 0) ||
                    (from.Background >= 0 && want.Background < 0);
  if (drop) {
    Send(p, out, Cap::Sgr0);
    from = Pen{};
  }
  if (want.Bold && !from.Bold) Send(p, out, Cap::Bold);
  if (want.Blink && !from.Blink) Send(p, out, Cap::Blink);
  if (want.Reverse && !from.Reverse) Send(p, out, Cap::Rev);
  if (want.Foreground >= 0 && want.Foreground != from.Foreground)
    SendColour(p, out, Cap::Setaf, Cap::Setf, want.Foreground);
  if (want.Background >= 0 && want.Background != from.Background)
    SendColour(p, out, Cap::Setab, Cap::Setb, want.Background);
}

template <class Out>
void SetPen(const TerminalProfile& p, PrintHead& h, Out& out, const Pen& want) {
  if (h.PenKnown && h.Current == want) return;
  SendPen(p, h, out, want);
  h.Current = want;
  h.PenKnown = true;
}

// The cursor to (row, column), the motion priced from the table where it is only counted.
template <class Out>
void MoveTo(const TerminalProfile& p, PrintHead& h, Out& out, int row, int column) {
  if constexpr (Out::Sends) {
    const Motion motion = MotionFrom(p, h.CursorRow, h.CursorColumn, row, column);
    AppendMotion(p, motion, out.Text);
    out.Bytes += motion.Price;
  } else {
    out.Bytes += MotionPrice(p, h.CursorRow, h.CursorColumn, row, column);
  }
  h.CursorRow = row;
  h.CursorColumn = column;
}

// The cursor went on past glyphs. From the terminal's last column it wraps at once to the next
// row (automatic margins without the newline glitch; on the last row that scrolled, which the
// writer keeps from happening, and the cursor is not taken as known), or waits there for the next
// glyph (with the glitch: the row is kept, the column is not taken as known, since terminals
// differ on where a motion from there starts), or stays (no automatic margins).
void Advance(const TerminalProfile& p, PrintHead& h, int columns) {
  h.CursorColumn += columns;
  if (h.CursorColumn < h.Cols) return;
  if (!p.AutoMargins) {
    h.CursorColumn = h.Cols - 1;
  } else if (p.EatsNewline) {
    h.CursorColumn = -1;
  } else if (h.CursorRow >= 0 && h.CursorRow < h.Lines - 1) {
    ++h.CursorRow;
    h.CursorColumn = 0;
  } else {
    h.CursorRow = h.CursorColumn = -1;
  }
}

// The pen a blank is drawn in where the current one does not show it: the pen of the next
// glyph with ink of the same background on the row (no change of pen for the gaps between
// words), else the attribute's own, or the current pen with only its background changed where
// that costs fewer bytes (a blank shows no more than its background).
Pen BlankPen(const TerminalProfile& p, const PrintHead& h, const std::array<Cell, Columns>& cells,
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
  if (!h.PenKnown) return own;
  Pen kept = h.Current;
  kept.Background = own.Background;
  kept.Reverse = own.Reverse;
  Counted toOwn, toKept;
  SendPen(p, h, toOwn, own);
  SendPen(p, h, toKept, kept);
  return toKept.Bytes < toOwn.Bytes ? kept : own;
}

// True where writing the terminal's last cell would wrap and scroll the screen (automatic
// margins that do not wait at the edge), margins cannot be turned off, and a character can be
// inserted: the last cell's glyph is then written one cell to the left and pushed into place.
bool PushesLastCell(const TerminalProfile& p) {
  return p.AutoMargins && !p.EatsNewline && !(p[Cap::Rmam] && p[Cap::Smam]) &&
         (p[Cap::Ich1] != nullptr || p[Cap::Ich] != nullptr);
}

// The terminal's last cell pushed into place where the cell to its left is right already: its
// glyph written there, pushed on by inserting a character before it, then the cell to the left
// written again. Left as it is where the entry cannot insert either.
template <class Out>
void PutLastCellByInsert(const TerminalProfile& p, PrintHead& h, Out& out, ShownRow& shown, int row,
                         int column, std::uint8_t glyph, const Pen& pen) {
  if (!PushesLastCell(p) || column == 0 || !shown[column - 1].Known) return;
  const ShownCell left = shown[column - 1];
  MoveTo(p, h, out, row, column - 1);
  SetPen(p, h, out, pen);
  SendGlyph(p, out, glyph);
  h.CursorColumn = column;
  MoveTo(p, h, out, row, column - 1);
  SendInsert(p, out);
  SetPen(p, h, out, left.Look);
  SendGlyph(p, out, left.Glyph);
  shown[column] = ShownCell{true, glyph, pen};
  h.CursorColumn = column;
}

// Writes the cell at (row, column) with the cursor already there. The cell before a last cell
// that is to be pushed into place is written after it: the last cell's glyph goes there first,
// is pushed on, and this cell's glyph follows, with no cell written twice.
template <class Out>
void PutCell(const TerminalProfile& p, PrintHead& h, Out& out, ShownRow& shown,
             const std::array<Cell, Columns>& cells, int row, int column, const Pen& pen) {
  const std::uint8_t glyph = p.GlyphId[cells[column].Character];
  const bool lastRow = row == h.Lines - 1;
  const bool lastCell = lastRow && column == h.Cols - 1;
  const bool guard = lastCell && p.AutoMargins && !p.EatsNewline;
  if (guard && !(p[Cap::Rmam] && p[Cap::Smam])) {
    if (!Looks(p, shown[column], glyph, pen))
      PutLastCellByInsert(p, h, out, shown, row, column, glyph, pen);
    return;
  }
  const int last = column + 1;
  if (lastRow && last == h.Cols - 1 && last < VisibleColumns(h) && PushesLastCell(p)) {
    const std::uint8_t lastGlyph = p.GlyphId[cells[last].Character];
    const Pen& lastWant = p.Pens[cells[last].Attribute];
    if (!Looks(p, shown[last], lastGlyph, lastWant)) {
      const Pen lastPen =
          h.PenKnown && Draws(p, lastGlyph, h.Current, lastWant) ? h.Current : lastWant;
      SetPen(p, h, out, lastPen);
      SendGlyph(p, out, lastGlyph);
      Advance(p, h, 1);
      MoveTo(p, h, out, row, column);
      SendInsert(p, out);
      shown[last] = ShownCell{true, lastGlyph, lastPen};
    }
  }
  SetPen(p, h, out, pen);
  if (guard) Send(p, out, Cap::Rmam);
  SendGlyph(p, out, glyph);
  if (guard) Send(p, out, Cap::Smam);
  shown[column] = ShownCell{true, glyph, pen};
  Advance(p, h, 1);
}

// Brings one row up to date. Runs of one glyph may go out as a repeat, runs of blanks as an
// erase of characters or of the line's end; cells already right are rewritten where that is
// cheaper than moving over them. Gives up (false) once the bytes reach `limit`.
template <class Out>
bool WriteRow(const TerminalProfile& p, PrintHead& h, Out& out, ShownRow& shown,
              const std::array<Cell, Columns>& cells, int row, int limit = INT_MAX) {
  const int columns = VisibleColumns(h);
  auto wantPen = [&](int c) -> const Pen& { return p.Pens[cells[c].Attribute]; };
  auto glyphAt = [&](int c) { return p.GlyphId[cells[c].Character]; };
  auto right = [&](int c) { return Looks(p, shown[c], glyphAt(c), wantPen(c)); };
  const bool lastRow = row == h.Lines - 1;
  int c = 0;
  while (c < columns) {
    if (right(c)) {
      ++c;
      continue;
    }
    if (out.Bytes >= limit) return false;
    // A glyph with ink, alone in its run, where the cursor stands (as it does after the glyph
    // before it): written as it is, which is what the ways below come to for it.
    if (!lastRow && h.CursorRow == row && h.CursorColumn == c && !p.Blank[glyphAt(c)]) {
      const std::uint8_t glyph = glyphAt(c);
      const Pen& want = wantPen(c);
      if (c + 1 == columns || glyphAt(c + 1) != glyph || !(wantPen(c + 1) == want)) {
        SetPen(p, h, out, want);
        SendGlyph(p, out, glyph);
        shown[c] = ShownCell{true, glyph, want};
        Advance(p, h, 1);
        ++c;
        continue;
      }
    }
    // The cursor to c: by moving, or by rewriting the right cells before it with the pen it has.
    // Where the column is not known (lines inserted or deleted), a carriage return first.
    const bool columnKnown = h.CursorColumn >= 0;
    if (h.CursorRow == row && h.PenKnown &&
        (columnKnown ? h.CursorColumn < c : p[Cap::Cr] != nullptr)) {
      const int from = columnKnown ? h.CursorColumn : 0;
      int gap = columnKnown ? 0 : Price(p, Cap::Cr);
      bool drawable = true;
      for (int g = from; g < c && drawable; ++g) {
        drawable = right(g) && Draws(p, glyphAt(g), h.Current, wantPen(g));
        gap += GlyphPrice(p, glyphAt(g));
      }
      if (drawable && gap <= MotionPrice(p, h.CursorRow, h.CursorColumn, row, c)) {
        if (!columnKnown) Send(p, out, Cap::Cr);
        for (int g = from; g < c; ++g) SendGlyph(p, out, glyphAt(g));
        h.CursorColumn = from;
        Advance(p, h, c - from);
      }
    }
    MoveTo(p, h, out, row, c);

    const std::uint8_t glyph = glyphAt(c);
    const Pen& want = wantPen(c);
    // The run of cells from c that one pen draws with the same glyph.
    const Pen pen = p.Blank[glyph] ? (h.PenKnown && Draws(p, glyph, h.Current, want)
                                          ? h.Current
                                          : BlankPen(p, h, cells, c, columns))
                                   : want;
    int end = c + 1;
    while (end < columns && glyphAt(end) == glyph && Draws(p, glyph, pen, wantPen(end))) ++end;
    // Only up to the run's last changed cell.
    int changedEnd = end;
    while (changedEnd > c + 1 && right(changedEnd - 1)) --changedEnd;

    // A repeat stops one cell short of the terminal's last cell where writing that wraps and
    // scrolls: that cell goes out with the margins turned off around it, or is pushed into
    // place from the cell before it (which the repeat has just written with the same glyph).
    // It also stops short of the cell before a last cell that is pushed into place, since that
    // cell is written after the last one's glyph.
    const bool lastCellGuarded = lastRow && changedEnd == h.Cols && p.AutoMargins && !p.EatsNewline;
    const bool beforePushed = lastRow && changedEnd == h.Cols - 1 && changedEnd < columns &&
                              PushesLastCell(p) && !right(changedEnd);
    enum { Plain, Repeat, EraseChars, EraseLine } choice = Plain;
    const int plainCount = changedEnd - c;
    int bestCost = GlyphPrice(p, glyph) * plainCount;
    const std::string& glyphText = p.GlyphBytes[glyph];
    const bool ascii = static_cast<unsigned char>(glyphText[0]) < 0x80 && glyphText.size() == 1;
    const int repeatCount = lastCellGuarded || beforePushed ? plainCount - 1 : plainCount;
    if (p[Cap::Rep] && ascii && repeatCount >= 2) {
      const int repeat = Price(p, Cap::Rep, glyphText[0], repeatCount);
      const int cost = repeat + GlyphPrice(p, glyph) * (plainCount - repeatCount);
      if (repeat > 0 && cost < bestCost) {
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
    // On a terminal wider than the screen the erase goes on past it, where the clear left blanks
    // of light grey on black: only that background may be erased into there.
    const bool pastScreen = h.Cols > columns && erasePen.Background != p.Pens[0x07].Background;
    if (erasable && end == columns && p[Cap::El] && !pastScreen && Price(p, Cap::El) < bestCost) {
      bestCost = Price(p, Cap::El);
      choice = EraseLine;
    }
    if (erasable && p[Cap::Ech] && plainCount >= 2) {
      // The cursor stays: moving on past the run costs a motion, priced from the run's end.
      const int erase = Price(p, Cap::Ech, plainCount);
      const int after = changedEnd < columns ? MotionPrice(p, row, c, row, changedEnd) : 0;
      if (erase > 0 && erase + after < bestCost) {
        bestCost = erase + after;
        choice = EraseChars;
      }
    }
    switch (choice) {
      case Plain: {
        // The run's glyphs at once, but for the last row's last two cells, which PutCell may
        // write another way.
        const int together = lastRow ? std::max(c, std::min(changedEnd, h.Cols - 2)) : changedEnd;
        if (together > c) {
          SetPen(p, h, out, pen);
          out.Bytes += GlyphPrice(p, glyph) * (together - c);
          if constexpr (Out::Sends) {
            for (int k = c; k < together; ++k) out.Text += glyphText;
          }
          std::fill(shown.begin() + c, shown.begin() + together, ShownCell{true, glyph, pen});
          Advance(p, h, together - c);
        }
        for (int k = together; k < changedEnd; ++k) PutCell(p, h, out, shown, cells, row, k, pen);
        break;
      }
      case Repeat:
        SetPen(p, h, out, pen);
        Send(p, out, Cap::Rep, glyphText[0], repeatCount);
        for (int k = c; k < c + repeatCount; ++k) shown[k] = ShownCell{true, glyph, pen};
        Advance(p, h, repeatCount);
        if (repeatCount == plainCount) break;
        if (lastCellGuarded && PushesLastCell(p)) {
          // The glyph just written before the last cell pushed on into it, and written again.
          MoveTo(p, h, out, row, changedEnd - 2);
          SendInsert(p, out);
          SendGlyph(p, out, glyph);
          shown[changedEnd - 1] = ShownCell{true, glyph, pen};
          Advance(p, h, 1);
        } else {
          PutCell(p, h, out, shown, cells, row, changedEnd - 1, pen);
        }
        break;
      case EraseLine:
      case EraseChars: {
        SetPen(p, h, out, erasePen);
        if (choice == EraseLine) {
          Send(p, out, Cap::El);
        } else {
          Send(p, out, Cap::Ech, plainCount);
        }
        const int last = choice == EraseLine ? columns : changedEnd;
        const ShownCell erased = ErasedCell(p, h);
        for (int k = c; k < last; ++k) shown[k] = erased;
        break;
      }
    }
    c = choice == EraseLine ? columns : changedEnd;
  }
  return out.Bytes < limit;
}

// The two ways to scroll a band: at the edge of the whole terminal or of a region set around
// the band (ind, indn, ri, rin, with csr), or by deleting or inserting lines at the band's top
// where the band reaches the terminal's bottom (dl1, dl, il1, il).
enum class ScrollWay { Edge, Lines };

// The cheaper of `one` n times and `many` with n: 0 for `one`, 1 for `many`, -1 where neither.
int Repeated(const TerminalProfile& p, Cap one, Cap many, int n) {
  const int ones = Price(p, one) * n;
  const int manyPrice = Price(p, many, n);
  if (ones > 0 && (manyPrice == 0 || ones <= manyPrice)) return 0;
  return manyPrice > 0 ? 1 : -1;
}

// What the cheaper of `one` n times and `many` with n costs; INT_MAX where neither.
int RepeatedPrice(const TerminalProfile& p, Cap one, Cap many, int n) {
  const int ones = Price(p, one) * n;
  const int manyPrice = Price(p, many, n);
  if (ones > 0 && (manyPrice == 0 || ones <= manyPrice)) return ones;
  return manyPrice > 0 ? manyPrice : INT_MAX;
}

// The least a scroll by `count` rows (up where positive) sends for the scroll alone, by the edge
// or by lines, whatever the band; INT_MAX where the entry cannot scroll so. Worked out once each.
int ScrollLeast(const TerminalProfile& p, int count) {
  const bool up = count > 0;
  const int n = std::abs(count);
  std::uint16_t& kept = p.Cache.ScrollLeast[up ? 0 : 1][static_cast<std::size_t>(n - 1)];
  if (kept == 0) {
    const int least =
        std::min(RepeatedPrice(p, up ? Cap::Ind : Cap::Ri, up ? Cap::Indn : Cap::Rin, n),
                 RepeatedPrice(p, up ? Cap::Dl1 : Cap::Il1, up ? Cap::Dl : Cap::Il, n));
    kept = least >= 0xFFFE ? 0xFFFF : static_cast<std::uint16_t>(least + 1);
  }
  return kept == 0xFFFF ? INT_MAX : kept - 1;
}

template <class Out>
void SendRepeated(const TerminalProfile& p, Out& out, Cap one, Cap many, int n, int which) {
  if (which == 1) {
    Send(p, out, many, n);
    return;
  }
  for (int k = 0; k < n; ++k) Send(p, out, one);
}

// Scrolls rows top..bottom of the terminal by `count` rows (up for a positive count: the rows
// move up, blanks come in at the bottom; down for a negative one) in `way`, and follows where
// it leaves the cursor; the cells are ShiftRows's. False (nothing sent) where the entry cannot.
template <class Out>
bool SendScroll(const TerminalProfile& p, PrintHead& h, Out& out, int top, int bottom, int count,
                ScrollWay way) {
  const int n = std::abs(count);
  const bool up = count > 0;
  if (way == ScrollWay::Edge) {
    const Cap one = up ? Cap::Ind : Cap::Ri;
    const Cap many = up ? Cap::Indn : Cap::Rin;
    const bool whole = top == 0 && bottom == h.Lines - 1;
    const int which = Repeated(p, one, many, n);
    if (which < 0 || !(whole || p[Cap::Csr])) return false;
    int row = h.CursorRow, column = h.CursorColumn;
    if (!whole) {
      Send(p, out, Cap::Csr, top, bottom);
      row = column = -1;  // where setting a region leaves the cursor varies
    }
    const int edge = up ? bottom : top;
    const int to = column >= 0 ? column : 0;
    h.CursorRow = row;
    h.CursorColumn = column;
    MoveTo(p, h, out, edge, to);
    SendRepeated(p, out, one, many, n, which);
    if (which == 0 && IsLineFeed(p[one]) && p.LineFeedReturns) h.CursorColumn = 0;
    if (!whole) {
      Send(p, out, Cap::Csr, 0, h.Lines - 1);
      h.CursorRow = h.CursorColumn = -1;
    }
    return true;
  }
  const Cap lineOne = up ? Cap::Dl1 : Cap::Il1;
  const Cap lines = up ? Cap::Dl : Cap::Il;
  const int which = Repeated(p, lineOne, lines, n);
  if (bottom != h.Lines - 1 || which < 0) return false;
  const int column = h.CursorColumn >= 0 && h.CursorRow >= 0 ? h.CursorColumn : 0;
  MoveTo(p, h, out, top, column);
  SendRepeated(p, out, lineOne, lines, n, which);
  // The cursor stays on its row; some terminals take it to the left margin, others leave it,
  // which is the same where it stood there.
  h.CursorRow = top;
  h.CursorColumn = column == 0 ? 0 : -1;
  return true;
}

// Which row of the terminal shows, after a scroll of rows top..bottom by `count`, in row `row`:
// the row it showed before, or -1 for a row scrolled in blank.
int RowAfterScroll(int row, int top, int bottom, int count, int rows) {
  if (count == 0 || row < top || row > bottom) return row;
  const int from = row + count;
  if (count > 0) return from <= bottom && from < rows ? from : -1;
  return from >= top ? from : -1;
}

// The cells of a scroll sent: rows moved (by their names), blanks of `erased` scrolled in, in the
// cells of the rows that went.
void ShiftRows(ShownScreen& s, int top, int bottom, int count, const ShownCell& erased) {
  const int rows = VisibleRows(s.Head);
  const int last = std::min(bottom, rows - 1);
  std::array<bool, Rows> kept{};
  for (int r = 0; r < rows; ++r) {
    const int from = RowAfterScroll(r, top, bottom, count, rows);
    if (from >= 0) kept[s.Order[from]] = true;
  }
  const std::array<std::uint8_t, Rows> before = s.Order;
  int freed = top;  // the next row of the band whose cells went
  for (int r = top; r <= last; ++r) {
    const int from = RowAfterScroll(r, top, bottom, count, rows);
    if (from >= 0) {
      s.Order[r] = before[from];
      continue;
    }
    while (kept[before[freed]]) ++freed;
    s.Order[r] = before[freed++];
    s.Row(r).fill(erased);
  }
}

// The cursor placed as the frame has it, and shown or hidden.
template <class Out>
void SendCursor(const TerminalProfile& p, PrintHead& h, int& visible, Out& out,
                const Screen& screen) {
  const int row = screen.CursorRow - 1, column = screen.CursorColumn - 1;
  const bool shown =
      !console::CursorHidden(screen) && row < VisibleRows(h) && column < VisibleColumns(h);
  if (!shown) {
    if (visible != 0 && p[Cap::Civis]) {
      Send(p, out, Cap::Civis);
      visible = 0;
    }
    return;
  }
  MoveTo(p, h, out, row, column);
  if (visible != 1) {
    Send(p, out, Cap::Cnorm);
    visible = 1;
  }
}

// A clear of the whole terminal in the pen of light grey on black, where the terminal may show
// anything.
void ClearAll(const TerminalProfile& p, ShownScreen& s, Sending& out) {
  SetPen(p, s.Head, out, p.Pens[0x07]);
  if (p[Cap::Clear]) {
    Send(p, out, Cap::Clear);
  } else {
    MoveTo(p, s.Head, out, 0, 0);
    Send(p, out, Cap::Ed);
  }
  s.Head.CursorRow = s.Head.CursorColumn = 0;
  const ShownCell blank = (p[Cap::Clear] || p[Cap::Ed]) ? ErasedCell(p, s.Head) : ShownCell{};
  for (auto& row : s.Slots) row.fill(blank);
  s.Cleared = true;
}

// A cell's look as one number: equal numbers for a shown cell and a wanted one exactly where the
// shown one looks like it (a blank by its background alone), the glyph in bits 16 to 23; a cell
// not known has none.
constexpr std::uint32_t UnknownLook = 0xFFFFFFFFu;

std::uint32_t LookKey(const TerminalProfile& p, std::uint8_t glyph, const Pen& pen) {
  std::uint32_t key = static_cast<std::uint32_t>(glyph) << 16 |
                      static_cast<std::uint32_t>(pen.Background + 1) << 5 |
                      (pen.Reverse ? 1u << 2 : 0u);
  if (!p.Blank[glyph]) {
    key |= static_cast<std::uint32_t>(pen.Foreground + 1) << 10 | (pen.Bold ? 1u : 0u) |
           (pen.Blink ? 2u : 0u);
  }
  return key;
}

std::uint32_t ShownKey(const TerminalProfile& p, const ShownCell& cell) {
  return cell.Known ? LookKey(p, cell.Glyph, cell.Look) : UnknownLook;
}

std::uint64_t HashOf(const RowLooks& looks, int columns) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (int c = 0; c < columns; ++c) hash = (hash ^ looks[c]) * 0x100000001B3ull;
  return hash | 1;  // never 0, which stands for a row with a cell not known
}

// Rows found by their number among a screen's worth of them: a small open table.
class RowIndex {
 public:
  RowIndex() { Entries.fill(-1); }  // the hashes are looked at only where an entry is
  void Add(std::uint64_t hash, int row) {
    std::size_t slot = hash & (Size - 1);
    while (Entries[slot] >= 0) slot = (slot + 1) & (Size - 1);
    Hashes[slot] = hash;
    Entries[slot] = static_cast<std::int8_t>(row);
  }
  // The first row added with `hash` for which `same(row)` holds, or -1.
  template <class Same>
  int Find(std::uint64_t hash, Same same) const {
    for (std::size_t slot = hash & (Size - 1); Entries[slot] >= 0; slot = (slot + 1) & (Size - 1)) {
      if (Hashes[slot] == hash && same(Entries[slot])) return Entries[slot];
    }
    return -1;
  }

 private:
  static constexpr std::size_t Size = 64;  // a power of two, above twice the rows
  std::array<std::uint64_t, Size> Hashes;
  std::array<std::int8_t, Size> Entries{};
};

// A row of the frame's cells as one number, to find the row among those of the frame before.
std::uint64_t HashOf(const std::array<Cell, Columns>& cells, int columns) {
  std::array<std::uint64_t, Columns * sizeof(Cell) / 8 + 1> words{};
  std::memcpy(words.data(), cells.data(), static_cast<std::size_t>(columns) * sizeof(Cell));
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::uint64_t word : words) hash = (hash ^ word) * 0x100000001B3ull;
  return hash;
}

// A row of the terminal's cells as one number, pens and all: the cells are bytes without gaps.
std::uint64_t HashOf(const ShownRow& cells, int columns) {
  static_assert(sizeof(ShownCell) == 7, "a shown cell is seven bytes, none of them padding");
  std::array<std::uint64_t, Columns * sizeof(ShownCell) / 8 + 1> words{};
  std::memcpy(words.data(), cells.data(), static_cast<std::size_t>(columns) * sizeof(ShownCell));
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::uint64_t word : words) hash = (hash ^ word) * 0x100000001B3ull;
  return hash;
}

// Where entry `e` (not -1) of a row is in its pool.
constexpr std::size_t Entry(int e) { return static_cast<std::size_t>(e); }

// An entry of `pool` that no row in `named` names.
template <std::size_t N>
int FreeEntry(const std::array<std::int8_t, Rows>& named, int rows) {
  std::array<bool, N> used{};
  for (int r = 0; r < rows; ++r) {
    if (named[r] >= 0) used[Entry(named[r])] = true;
  }
  int free = 0;
  while (used[static_cast<std::size_t>(free)]) ++free;
  return free;
}

// The place of frame entry `e` and of terminal entry `e` among the kinds.
constexpr std::size_t FramePlace(int e) { return static_cast<std::size_t>(e); }
constexpr std::size_t ShownPlace(int e) { return PoolRows + static_cast<std::size_t>(e); }

// The looks of the entry at `place` among the kinds.
const RowLooks& LooksAt(const KeptLooks& k, std::size_t place) {
  return place < PoolRows ? k.FramePool[place].Looks : k.ShownPool[place - PoolRows].Looks;
}

// Gives the entry at `place`, whose looks and their number `hash` were just worked out, the kind
// of an entry that looks alike, or a new one.
void GiveKind(KeptLooks& k, std::size_t place, std::uint64_t hash, int columns) {
  const std::size_t bytes = static_cast<std::size_t>(columns) * sizeof(std::uint32_t);
  k.Kinds[place] = 0;
  const RowLooks& looks = LooksAt(k, place);
  for (std::size_t e = 0; e < k.Kinds.size(); ++e) {
    if (k.Kinds[e] != 0 && k.KindHashes[e] == hash &&
        std::memcmp(LooksAt(k, e).data(), looks.data(), bytes) == 0) {
      k.Kinds[place] = k.Kinds[e];
      break;
    }
  }
  if (k.Kinds[place] == 0) k.Kinds[place] = ++k.LastKind;
  k.KindHashes[place] = hash;
}

// The looks of the frame's rows and of the terminal's, worked out again only where a row changed:
// a frame row that the frame before had in some row (a scroll moves most) takes that row's looks.
void UpdateLooks(const TerminalProfile& p, KeptLooks& k, const ShownScreen& s, const Screen& frame,
                 int rows, int columns) {
  const std::size_t rowCells = static_cast<std::size_t>(columns) * sizeof(Cell);
  RowIndex before;
  for (int y = 0; y < rows; ++y) {
    if (k.Frame[y] >= 0) before.Add(k.CellHashes[FramePlace(k.Frame[y])], y);
  }
  std::array<std::int8_t, Rows> named;
  named.fill(-1);
  std::array<std::uint64_t, Rows> cellHash{};
  for (int r = 0; r < rows; ++r) {
    const auto& cells = frame.Cells[r];
    // A row as it was in the frame before needs no number to be found.
    if (k.Frame[r] >= 0) {
      const FrameRowLooks& row = k.FramePool[Entry(k.Frame[r])];
      if (std::memcmp(cells.data(), row.Cells.data(), rowCells) == 0) {
        named[r] = k.Frame[r];
        continue;
      }
    }
    cellHash[r] = HashOf(cells, columns);
    const int y = before.Find(cellHash[r], [&](int e) {
      const FrameRowLooks& row = k.FramePool[Entry(k.Frame[e])];
      return std::memcmp(cells.data(), row.Cells.data(), rowCells) == 0;
    });
    if (y >= 0) named[r] = k.Frame[y];
  }
  for (int r = 0; r < rows; ++r) {
    if (named[r] >= 0) continue;
    named[r] = static_cast<std::int8_t>(FreeEntry<PoolRows>(named, rows));
    FrameRowLooks& row = k.FramePool[Entry(named[r])];
    const auto& cells = frame.Cells[r];
    for (int c = 0; c < columns; ++c)
      row.Looks[c] = LookKey(p, p.GlyphId[cells[c].Character], p.Pens[cells[c].Attribute]);
    for (int c = columns - 1; c >= 0; --c) {
      const bool last = c == columns - 1 || (row.Looks[c] >> 16) != (row.Looks[c + 1] >> 16);
      row.RunEnd[c] = static_cast<std::uint8_t>(last ? c : row.RunEnd[c + 1]);
    }
    row.Cells = cells;
    k.CellHashes[FramePlace(named[r])] = cellHash[r];
    GiveKind(k, FramePlace(named[r]), HashOf(row.Looks, columns), columns);
  }
  k.Frame = named;
  for (int r = 0; r < rows; ++r) {
    if (k.Shown[r] >= 0) continue;
    k.Shown[r] = static_cast<std::int8_t>(FreeEntry<PoolRows>(k.Shown, rows));
    ShownRowLooks& row = k.ShownPool[Entry(k.Shown[r])];
    bool known = true;
    for (int c = 0; c < columns; ++c) {
      row.Looks[c] = ShownKey(p, s.Row(r)[c]);
      known = known && row.Looks[c] != UnknownLook;
    }
    k.CellHashes[ShownPlace(k.Shown[r])] = HashOf(s.Row(r), columns);
    GiveKind(k, ShownPlace(k.Shown[r]), known ? HashOf(row.Looks, columns) : 0, columns);
  }
}

// The least that any writing of a row can send: a byte for each run of one glyph that holds a
// cell not yet right (each run goes out as glyphs, a repeat or an erase). The terminal's last
// cell, which a terminal that cannot push it into place leaves as it is, is not counted.
int LeastBytes(const RowLooks& shown, const FrameRowLooks& want, int columns) {
  int least = 0;
  for (int c = 0; c < columns; ++c) {
    if (shown[c] != want.Looks[c]) {
      ++least;
      c = want.RunEnd[c];  // the rest of the run is counted
    }
  }
  return least;
}

// One frame's trials: which rows of the terminal look like which of the frame (one number for
// rows that look alike), and the least each row of the terminal costs to mend into each row of
// the frame (by those numbers, since most rows look like others).
struct Trials {
  const TerminalProfile& P;
  const ShownScreen& Start;
  const Screen& Frame;
  KeptLooks& Kept;
  std::array<const FrameRowLooks*, Rows> Want{};  // the looks of the frame's rows
  std::array<const ShownRowLooks*, Rows> Seen{};  // and of the terminal's
  int RowCount = Rows, ColumnCount = Columns;
  std::array<int, Rows> WantId{};     // frame rows alike have the same number, below Rows
  std::array<int, Rows> ShownId{};    // a terminal row like a frame row has its number
  std::array<int, Rows> ShownKind{};  // terminal rows alike have the same number
  std::array<std::array<std::int16_t, Rows>, Rows> Least{};  // by ShownKind and WantId; -1 not yet
  // Sums from the first row up to each row, for the least of whole bands: of the rows left in
  // place, of rows moved by each count (kept at count + Rows), and of rows scrolled in with
  // blanks of one look, for the few looks asked.
  std::array<int, Rows + 1> InPlace{};
  std::array<std::array<int, Rows + 1>, std::size_t{2} * Rows> MovedSums;  // worked out where ready
  std::array<bool, std::size_t{2} * Rows> MovedReady{};
  std::array<std::uint32_t, 4> BlankLook{};
  std::array<std::array<int, Rows + 1>, 4> BlankSums;
  int BlankLooks = 0;
  ShownRow Scratch;  // a trial's row as the terminal would show it
  // For each count (at count + Rows), the frame rows x that terminal row x + count looks like,
  // as bits; and the frame rows the terminal does not show in place.
  std::array<std::uint32_t, std::size_t{2} * Rows> MovedRows{};
  std::uint32_t NotInPlace = 0;
  std::uint32_t PlainBlank = UnknownLook;  // the look of blanks scrolled in with the pen as it is
  ShownCell LastErased;
  std::uint64_t LastErasedHash = 0;  // of a row of LastErased; 0 not yet

  Trials(const TerminalProfile& p, const ShownScreen& start, KeptLooks& looks, const Screen& frame)
      : P(p), Start(start), Frame(frame), Kept(looks) {
    RowCount = VisibleRows(start.Head);
    ColumnCount = VisibleColumns(start.Head);
    for (int r = 0; r < RowCount; ++r) {
      Want[r] = &looks.FramePool[Entry(looks.Frame[r])];
      Seen[r] = &looks.ShownPool[Entry(looks.Shown[r])];
    }
    // Each row numbered by the first row above it that looks like it, else by itself: rows look
    // alike where their entries are of one kind.
    std::array<std::uint64_t, Rows> wantKind{}, seenKind{};
    for (int r = 0; r < RowCount; ++r) {
      wantKind[r] = looks.Kinds[FramePlace(looks.Frame[r])] * 0x9E3779B97F4A7C15ull;
      seenKind[r] = looks.Kinds[ShownPlace(looks.Shown[r])] * 0x9E3779B97F4A7C15ull;
    }
    auto any = [](int) { return true; };  // a kind's number is that kind's alone
    RowIndex wanted;
    auto number = [&](const std::array<std::uint64_t, Rows>& kinds, std::array<int, Rows>& ids,
                      RowIndex& index) {
      for (int r = 0; r < RowCount; ++r) {
        ids[r] = index.Find(kinds[r], any);
        if (ids[r] < 0) {
          ids[r] = r;
          index.Add(kinds[r], r);
        }
      }
    };
    number(wantKind, WantId, wanted);
    RowIndex seen;
    number(seenKind, ShownKind, seen);
    for (int r = 0; r < RowCount; ++r) Least[r].fill(-1);
    for (int r = 0; r < RowCount; ++r) {
      ShownId[r] = Rows + r;  // like no row of the frame, until one is found
      if (SeenHash(r) == 0) continue;
      if (ShownKind[r] != r) {
        ShownId[r] = ShownId[ShownKind[r]];
        continue;
      }
      const int x = wanted.Find(seenKind[r], any);
      if (x >= 0) ShownId[r] = x;
    }
    for (int x = 0; x < RowCount; ++x) InPlace[x + 1] = InPlace[x] + LeastFor(x, x);
    // Which frame rows each terminal row looks like, by how far it would move to them: for each
    // number, the frame rows and the terminal rows that have it, as bits, paired row by row, or
    // (where many rows look alike, as blank rows do) one shift of the terminal's rows a distance.
    std::array<std::uint32_t, Rows> ofId{}, shownOfId{};
    for (int x = 0; x < RowCount; ++x) ofId[WantId[x]] |= 1u << x;
    for (int y = 0; y < RowCount; ++y) {
      if (ShownId[y] < Rows) shownOfId[ShownId[y]] |= 1u << y;
    }
    for (int id = 0; id < RowCount; ++id) {
      const std::uint32_t frameRows = ofId[id], shownRows = shownOfId[id];
      if (frameRows == 0 || shownRows == 0) continue;
      if (std::popcount(frameRows) * std::popcount(shownRows) <= 2 * RowCount) {
        for (std::uint32_t ys = shownRows; ys != 0; ys &= ys - 1) {
          const int y = std::countr_zero(ys);
          for (std::uint32_t xs = frameRows; xs != 0; xs &= xs - 1) {
            const int x = std::countr_zero(xs);
            MovedRows[y - x + Rows] |= 1u << x;
          }
        }
        continue;
      }
      for (int d = 1 - RowCount; d < RowCount; ++d)  // terminal row x + d to frame row x
        MovedRows[d + Rows] |= frameRows & (d >= 0 ? shownRows >> d : shownRows << -d);
    }
    for (int x = 0; x < RowCount; ++x) NotInPlace |= Alike(x, x) ? 0u : 1u << x;
    PlainBlank = ShownKey(p, ErasedCell(p, start.Head));
  }

  // The number of a row of `erased` cells, pens and all (as HashOf gives it).
  std::uint64_t ErasedHash(const ShownCell& erased) {
    const bool same = LastErasedHash != 0 && erased.Known == LastErased.Known &&
                      erased.Glyph == LastErased.Glyph && erased.Look == LastErased.Look;
    if (!same) {
      Scratch.fill(erased);
      LastErased = erased;
      LastErasedHash = HashOf(Scratch, ColumnCount);
    }
    return LastErasedHash;
  }

  // The numbers of the looks of frame row `x` and of terminal row `y` (0 where a cell of it is
  // not known).
  std::uint64_t WantHash(int x) const { return Kept.KindHashes[FramePlace(Kept.Frame[x])]; }
  std::uint64_t SeenHash(int y) const { return Kept.KindHashes[ShownPlace(Kept.Shown[y])]; }

  // True when terminal row `y` looks like frame row `x`.
  bool Alike(int y, int x) const { return ShownId[y] == WantId[x]; }

  // The columns the least bytes count on row `x`: all but the terminal's last cell.
  int CountedColumns(int x) const {
    return x == Start.Head.Lines - 1 && ColumnCount == Start.Head.Cols ? ColumnCount - 1
                                                                       : ColumnCount;
  }

  int LeastFor(int y, int x) {
    std::int16_t& least = Least[ShownKind[y]][WantId[x]];
    if (least < 0)
      least = static_cast<std::int16_t>(Alike(y, x) ? 0 : LeastOf(Seen[y]->Looks, SeenHash(y), x));
    return least;
  }

  // The least of mending a row that shows `looks` (`hash` their number, 0 where a cell is not
  // known) into frame row `x`, from those kept where it was worked out before.
  int LeastOf(const RowLooks& looks, std::uint64_t hash, int x) {
    const int columns = CountedColumns(x);
    if (hash == 0) return LeastBytes(looks, *Want[x], columns);
    std::uint64_t key =
        (hash ^ WantHash(x) * 0x9E3779B97F4A7C15ull) + static_cast<unsigned>(columns);
    key = (key ^ (key >> 31)) * 0xBF58476D1CE4E5B9ull | 1;
    LeastRow& kept = Kept.Leasts[(key >> 7) % Kept.Leasts.size()];
    if (kept.Key != key) kept = LeastRow{key, LeastBytes(looks, *Want[x], columns)};
    return kept.Least;
  }

  // True when a row scrolled in with blanks of `look` looks like frame row `x`.
  bool BlankAlike(std::uint32_t look, int x) const {
    if (look == UnknownLook) return false;
    for (int c = 0; c < ColumnCount; ++c) {
      if (Want[x]->Looks[c] != look) return false;
    }
    return true;
  }

  // The least of the rows from..to-1 moved by `count`.
  int Moved(int count, int from, int to) {
    if (from >= to) return 0;
    const int moved = count + Rows;  // a count is at least -Rows
    const auto slot = static_cast<std::size_t>(moved);
    auto& sums = MovedSums[slot];
    if (!MovedReady[slot]) {
      sums[0] = 0;
      for (int x = 0; x < RowCount; ++x) {
        const int y = x + count;
        sums[x + 1] = sums[x] + (y >= 0 && y < RowCount ? LeastFor(y, x) : 0);
      }
      MovedReady[slot] = true;
    }
    return sums[to] - sums[from];
  }

  // The least of the rows from..to-1 scrolled in with blanks of `look`.
  int Blank(std::uint32_t look, int from, int to) {
    if (from >= to) return 0;
    int k = 0;
    while (k < BlankLooks && BlankLook[k] != look) ++k;
    if (k == BlankLooks) {
      if (BlankLooks < static_cast<int>(BlankLook.size())) {
        ++BlankLooks;
      } else {
        k = BlankLooks - 1;  // more looks than kept: the last one's sums are worked out anew
      }
      BlankLook[k] = look;
      RowLooks blank;
      blank.fill(look);
      std::array<std::int16_t, Rows> byId;
      byId.fill(-1);
      // A number for a row of blanks of one look, apart from those of rows' looks.
      const std::uint64_t blankHash =
          (static_cast<std::uint64_t>(look) + 1) * 0xD6E8FEB86659FD93ull;
      BlankSums[k][0] = 0;
      for (int x = 0; x < RowCount; ++x) {
        std::int16_t& least = byId[WantId[x]];
        if (least < 0)
          least = static_cast<std::int16_t>(BlankAlike(look, x) ? 0 : LeastOf(blank, blankHash, x));
        BlankSums[k][x + 1] = BlankSums[k][x] + least;
      }
    }
    return BlankSums[k][to] - BlankSums[k][from];
  }

  // The least the rows can cost after `count` rows of top..bottom are scrolled (none where 0),
  // rows coming in with blanks of `look`; without the rows moved where `moved` is false, which
  // is quicker and still a least.
  int BandLeast(int top, int bottom, int count, std::uint32_t look, bool moved = true) {
    const int rows = RowCount;
    if (count == 0) return InPlace[rows];
    const int last = std::min(bottom, rows - 1);
    int least = InPlace[top] + InPlace[rows] - InPlace[last + 1];
    if (count > 0) {
      least += Blank(look, std::max(top, last - count + 1), last + 1);
      if (moved) least += Moved(count, top, last - count + 1);
    } else {
      const int n = -count;
      least += Blank(look, top, std::min(top + n, last + 1));
      if (moved) least += Moved(count, top + n, last + 1);
    }
    return least;
  }
};

// One way to bring the terminal to the frame: a scroll of rows Top..Bottom by Count (none where
// 0), the pen set first to Fill where SetFill, then the rows and the cursor.
struct Plan {
  int Top = 0, Bottom = 0, Count = 0;
  ScrollWay Way = ScrollWay::Edge;
  bool SetFill = false;
  Pen Fill;
};

// A plan among the frame's trials: the order it was thought of in (which wins a tie), and the
// least its rows can cost.
struct Candidate {
  Plan Way;
  int Order = 0;
  int Least = 0;
  bool Taken = false;  // priced, or ruled out
};

// The least the rows of `plan` can cost (where the pen is set first, the rows scrolled in take
// its background), or a least of that at or above `beat` where it cannot beat that.
int RowsLeast(Trials& t, const Plan& plan, int beat = INT_MAX) {
  std::uint32_t blankLook = t.PlainBlank;
  if (plan.SetFill) {
    PrintHead h = t.Start.Head;
    h.Current = plan.Fill;
    h.PenKnown = true;
    blankLook = ShownKey(t.P, ErasedCell(t.P, h));
  }
  const int quick = t.BandLeast(plan.Top, plan.Bottom, plan.Count, blankLook, false);
  if (quick >= beat) return quick;
  return t.BandLeast(plan.Top, plan.Bottom, plan.Count, blankLook);
}

// The number a priced row is kept by: what the terminal shows in it, what the frame wants there,
// the row, and where the cursor and pen stand (never 0).
std::uint64_t PricedKey(std::uint64_t shown, std::uint64_t want, int row, const PrintHead& h) {
  std::uint64_t key = shown * 0x9E3779B97F4A7C15ull ^ want;
  const std::uint64_t head =
      static_cast<std::uint64_t>(h.PenKnown) |
      static_cast<std::uint64_t>(static_cast<std::uint8_t>(h.Current.Foreground)) << 1 |
      static_cast<std::uint64_t>(static_cast<std::uint8_t>(h.Current.Background)) << 9 |
      static_cast<std::uint64_t>(h.Current.Bold) << 17 |
      static_cast<std::uint64_t>(h.Current.Blink) << 18 |
      static_cast<std::uint64_t>(h.Current.Reverse) << 19 |
      static_cast<std::uint64_t>((h.CursorRow + 1) & 0x3FF) << 20 |
      static_cast<std::uint64_t>((h.CursorColumn + 1) & 0x3FF) << 30 |
      static_cast<std::uint64_t>(row) << 40;
  key = (key ^ head) * 0xFF51AFD7ED558CCDull;
  key = (key ^ (key >> 33) ^ static_cast<std::uint64_t>(h.Lines) << 16 ^
         static_cast<std::uint64_t>(h.Cols)) *
        0xC4CEB9FE1A85EC53ull;
  return key | 1;
}

// What the line would carry for the candidate's plan; INT_MAX where the entry cannot scroll so,
// or once the price reaches `limit`.
int PlanPrice(Trials& t, const Candidate& c, int limit) {
  const TerminalProfile& p = t.P;
  const Plan& plan = c.Way;
  PrintHead h = t.Start.Head;
  Counted out;
  if (plan.SetFill) SetPen(p, h, out, plan.Fill);
  if (plan.Count != 0 && !SendScroll(p, h, out, plan.Top, plan.Bottom, plan.Count, plan.Way))
    return INT_MAX;
  if (c.Least >= limit) return INT_MAX;  // the least counts the pen and the scroll too
  const ShownCell erased = ErasedCell(p, h);
  const std::uint32_t blankLook = ShownKey(p, erased);
  ShownRow& row = t.Scratch;
  std::uint64_t erasedHash = t.ErasedHash(erased);
  for (int x = 0; x < t.RowCount; ++x) {
    const int from = RowAfterScroll(x, plan.Top, plan.Bottom, plan.Count, t.RowCount);
    if (from >= 0 ? t.Alike(from, x) : t.BlankAlike(blankLook, x)) continue;
    // A row priced before from the same place costs what it cost then.
    const std::uint64_t key =
        PricedKey(from >= 0 ? t.Kept.CellHashes[ShownPlace(t.Kept.Shown[from])] : erasedHash,
                  t.Kept.CellHashes[FramePlace(t.Kept.Frame[x])], x, h);
    PricedRow& priced = t.Kept.Priced[key % t.Kept.Priced.size()];
    if (priced.Key == key && (priced.Whole || out.Bytes + priced.Price >= limit)) {
      out.Bytes += priced.Price;
      h.PenKnown = priced.PenKnown;
      h.Current = priced.Current;
      h.CursorRow = priced.CursorRow;
      h.CursorColumn = priced.CursorColumn;
      if (out.Bytes >= limit) return INT_MAX;
      continue;
    }
    if (from >= 0) {
      row = t.Start.Row(from);
    } else {
      row.fill(erased);
    }
    const int before = out.Bytes;
    const bool whole = WriteRow(p, h, out, row, t.Frame.Cells[x], x, limit);
    priced = PricedRow{key,
                       static_cast<std::int16_t>(std::min(out.Bytes - before, 30000)),
                       whole,
                       h.PenKnown,
                       h.Current,
                       static_cast<std::int16_t>(h.CursorRow),
                       static_cast<std::int16_t>(h.CursorColumn)};
    if (!whole) return INT_MAX;
  }
  int visible = t.Start.CursorVisible;
  SendCursor(p, h, visible, out, t.Frame);
  return out.Bytes < limit ? out.Bytes : INT_MAX;
}

// The rows of a scroll moved in the kept looks too; those scrolled in are worked out again.
void ShiftLooks(KeptLooks& k, int top, int bottom, int count, int rows) {
  const std::array<std::int8_t, Rows> before = k.Shown;
  for (int r = top; r <= bottom && r < rows; ++r) {
    const int from = RowAfterScroll(r, top, bottom, count, rows);
    k.Shown[r] = from >= 0 ? before[from] : std::int8_t{-1};
  }
}

// Sends `plan`, which `t` priced, and the terminal then shows the frame: the rows the trial
// found alike are not looked at again.
void SendPlan(Trials& t, ShownScreen& s, KeptLooks& k, Sending& out, const Plan& plan) {
  const TerminalProfile& p = t.P;
  const int rows = t.RowCount;
  if (plan.SetFill) SetPen(p, s.Head, out, plan.Fill);
  if (plan.Count != 0) {
    SendScroll(p, s.Head, out, plan.Top, plan.Bottom, plan.Count, plan.Way);
    ShiftRows(s, plan.Top, plan.Bottom, plan.Count, ErasedCell(p, s.Head));
    ShiftLooks(k, plan.Top, plan.Bottom, plan.Count, rows);
  }
  const std::uint32_t blankLook = ShownKey(p, ErasedCell(p, s.Head));
  for (int x = 0; x < rows; ++x) {
    const int from = RowAfterScroll(x, plan.Top, plan.Bottom, plan.Count, rows);
    if (from >= 0 ? t.Alike(from, x) : t.BlankAlike(blankLook, x)) continue;
    WriteRow(p, s.Head, out, s.Row(x), t.Frame.Cells[x], x);
    k.Shown[x] = -1;
  }
  SendCursor(p, s.Head, s.CursorVisible, out, t.Frame);
}

void ForgetPricedRows(KeptLooks& k) {
  k.Priced.fill(PricedRow{});
  k.Leasts.fill(LeastRow{});
}

void ForgetLooks(KeptLooks& k) {
  k.Shown.fill(-1);
  k.Frame.fill(-1);
  k.Kinds.fill(0);  // the looks may be worked out for another size or profile next
}

}  // namespace

void SetUpWriter(FrameWriter& w, const OutsideEncoding& encoding, bool lineFeedReturns) {
  LoadProfile(w.Profile, encoding, lineFeedReturns);
  // What was priced with another profile is priced again; what the terminal shows is not kept
  // past a resize or a stop either, but prices are.
  ForgetPricedRows(w.Looks);
  ForgetShown(w);
}

void ForgetKept(FrameWriter& w) {
  EmptyPriceCache(w.Profile.Cache);
  ForgetPricedRows(w.Looks);
  ForgetLooks(w.Looks);
}

void ForgetShown(FrameWriter& w) {
  ForgetLooks(w.Looks);
  ShownScreen& s = w.Shown;
  for (auto& row : s.Slots) row.fill(ShownCell{});
  s.Order = RowsInOrder();
  s.Head.PenKnown = false;
  s.Head.CursorRow = s.Head.CursorColumn = -1;
  s.CursorVisible = -1;
  s.Cleared = false;
}

void ResizeWriter(FrameWriter& w, int lines, int columns) {
  w.Shown.Head.Lines = std::max(1, lines);
  w.Shown.Head.Cols = std::max(1, columns);
  ForgetShown(w);
}

namespace {

// The frame's plans as they are thought of, in order, and the best of those priced. Plans are
// priced from the least they can cost up, until none left can beat the best; of plans of the
// same price the one thought of first. Most are never priced.
struct Choice {
  std::vector<Candidate> Plans;
  std::size_t Settled = 0;  // plans before this one have been priced or ruled out
  int Best = -1, BestPrice = INT_MAX, Thought = 0;

  // The least a plan thought of next must stay under to beat the best.
  int Beat() const { return BestPrice; }

  void Add(const Plan& plan, int least) {
    if (least < BestPrice) Plans.push_back(Candidate{plan, Thought, least});
    ++Thought;
  }

  void Settle(Trials& t) {
    const std::size_t from = Settled;
    Settled = Plans.size();
    for (;;) {
      // The least of the plans not yet taken, the first thought of among equals.
      std::size_t next = Plans.size();
      for (std::size_t k = from; k < Plans.size(); ++k) {
        if (!Plans[k].Taken && (next == Plans.size() || Plans[k].Least < Plans[next].Least))
          next = k;
      }
      if (next == Plans.size()) break;
      Candidate& candidate = Plans[next];
      const int bestOrder = Best < 0 ? INT_MAX : Plans[static_cast<std::size_t>(Best)].Order;
      if (candidate.Least > BestPrice ||
          (candidate.Least == BestPrice && candidate.Order > bestOrder))
        break;
      // A tie is taken by a plan thought of before the best.
      const int limit =
          candidate.Order < bestOrder && BestPrice < INT_MAX ? BestPrice + 1 : BestPrice;
      const int planPrice = PlanPrice(t, candidate, limit);
      if (planPrice < limit) {
        Best = static_cast<int>(next);
        BestPrice = planPrice;
      }
      candidate.Taken = true;
    }
  }
};

// The plans of a scroll of the screen or of a band of rows by k rows, up where `sign` is 1: the
// rows of the frame found k rows lower (or higher) on the terminal, moved there instead of
// written again, where that is cheaper.
void ScrollPlans(Trials& t, const Screen& screen, int k, int sign, Choice& choice) {
  const TerminalProfile& p = t.P;
  const int rows = t.RowCount;
  // The scroll alone costs at least its repeated capability, whatever the band: where that cannot
  // beat the best, no band can.
  const int leastScroll = ScrollLeast(p, sign * k);
  if (leastScroll >= choice.Beat()) return;
  // The longest band of frame rows that the terminal shows k rows away and not all in place.
  int bestTop = -1, bestLength = 0;
  for (std::uint32_t moved = t.MovedRows[sign * k + Rows]; moved != 0;) {
    const int r = std::countr_zero(moved);
    const int length = std::countr_one(moved >> r);
    const std::uint32_t band = (length == 32 ? ~0u : (1u << length) - 1) << r;
    if ((band & t.NotInPlace) != 0 && length > bestLength) {
      bestTop = r;
      bestLength = length;
    }
    moved &= ~band;
  }
  if (bestTop < 0) return;
  // Up: frame rows top.. come from terminal rows top+k.., so the band top..top+length-1+k moves
  // up; down: from top-k.., the band top-k..top+length-1 moves down. The band may also be taken
  // out to the screen's edges, where the rows it moves past cost little to mend (a blank row
  // scrolled in where a blank row is wanted) and no region needs setting.
  const int bandTop = sign > 0 ? bestTop : bestTop - k;
  const int bandBottom = sign > 0 ? bestTop + bestLength - 1 + k : bestTop + bestLength - 1;
  // Lines inserted or deleted at the cursor's row need no motion there: the band may start at
  // that row too, where the rows above it already look right or are cheap to mend.
  const PrintHead& head = t.Start.Head;
  const int at = head.CursorRow >= 0 && head.CursorRow < rows ? head.CursorRow : bandTop;
  const std::array<std::pair<int, int>, 6> bands = {{{bandTop, bandBottom},
                                                     {0, bandBottom},
                                                     {bandTop, rows - 1},
                                                     {0, rows - 1},
                                                     {at, rows - 1},
                                                     {at, bandBottom}}};
  for (std::size_t b = 0; b < bands.size(); ++b) {
    int top = bands[b].first, bottom = bands[b].second;
    if (bottom - top < k) continue;
    if (std::find(bands.begin(), bands.begin() + static_cast<long>(b), bands[b]) !=
        bands.begin() + static_cast<long>(b))
      continue;
    // A band from the top to the screen's last row, on a terminal as high as the screen, is the
    // whole terminal: no scroll region to set.
    if (top == 0 && bottom == rows - 1 && rows == head.Lines) bottom = head.Lines - 1;
    // Where a scroll fills with the current background (bce), the pen may be set first to the
    // background the first row brought in wants, so that it comes in as it should. Only the
    // background changes where the pen is known.
    const int firstIn = sign > 0 ? bottom - k + 1 : top;
    Pen fill = firstIn < rows ? p.Pens[screen.Cells[firstIn][0].Attribute] : head.Current;
    if (head.PenKnown && !head.Current.Reverse) {
      const std::int8_t background = fill.Background;
      fill = head.Current;
      fill.Background = background;
    }
    fill.Reverse = false;
    const bool refill =
        p.BackColorErase && firstIn < rows &&
        (!head.PenKnown || head.Current.Background != fill.Background || head.Current.Reverse);
    // Both ways to scroll leave the same rows: their least is worked out once. A plan's least
    // counts what it sends before its rows (the pen, the scroll) too; a plan that cannot scroll
    // so is not thought of.
    const int beat = choice.Beat();
    const Plan plain{top, bottom, sign * k, ScrollWay::Edge, false, fill};
    const Plan filled{top, bottom, sign * k, ScrollWay::Edge, true, fill};
    const int plainLeast = RowsLeast(t, plain, beat - leastScroll);
    const int filledLeast = refill ? RowsLeast(t, filled, beat - leastScroll) : INT_MAX;
    if (std::min(plainLeast, filledLeast) >= beat - leastScroll) continue;
    auto think = [&](Plan plan, int least) {
      if (least >= beat - leastScroll) return;
      PrintHead h = head;
      Counted out;
      if (plan.SetFill) SetPen(p, h, out, fill);
      if (!SendScroll(p, h, out, top, bottom, sign * k, plan.Way)) return;
      choice.Add(plan, out.Bytes + least);
    };
    for (ScrollWay way : {ScrollWay::Edge, ScrollWay::Lines}) {
      Plan plan = plain;
      plan.Way = way;
      think(plan, plainLeast);
      plan.SetFill = true;
      if (refill) think(plan, filledLeast);
    }
  }
}

}  // namespace

std::string WriteFrame(FrameWriter& w, const Screen& screen, int* price) {
  const TerminalProfile& p = w.Profile;
  std::string text;
  Sending out{text};
  if (!w.Shown.Cleared) {
    ClearAll(p, w.Shown, out);
    w.Looks.Shown.fill(-1);
  }
  const ShownScreen& start = w.Shown;
  const int rows = VisibleRows(start.Head);
  UpdateLooks(p, w.Looks, start, screen, rows, VisibleColumns(start.Head));
  Trials t(p, start, w.Looks, screen);
  // No scroll and the scrolls by one row first: the best of those rules out most of the others
  // by their least alone.
  Choice choice;
  choice.Plans.reserve(64);
  choice.Add(Plan{}, RowsLeast(t, Plan{}));
  for (int k = 1; k < rows; ++k) {
    for (int sign : {1, -1}) ScrollPlans(t, screen, k, sign, choice);
    if (k == 1) choice.Settle(t);
  }
  choice.Settle(t);
  if (price != nullptr) *price = out.Bytes + choice.BestPrice;
  SendPlan(t, w.Shown, w.Looks, out, choice.Plans[static_cast<std::size_t>(choice.Best)].Way);
  return text;
}

}  // namespace terminal
