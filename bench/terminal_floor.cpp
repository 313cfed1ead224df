// The floor model. Each frame is priced as the cheapest of: no scroll, and every scroll by k
// rows (1 to 24, up and down) of every band of rows that the next frame shows k rows away (and
// of that band taken out to either edge of the screen), each by the entry's cheapest way to
// scroll that band with the motion to the row it needs; plus, after the scroll, every changed
// cell written, where each run of changed cells costs the cheapest motion that reaches its
// first cell from anywhere on the row or screen (cup, hpa, cr), its glyphs (or rep, ech, el
// where they are cheaper), and the colour and attribute changes between the cells written in
// turn; and the cursor's place and visibility. It is optimistic where a writer is not: a
// scroll costs no motion to the row it needs, a motion is priced as if from the nearest place,
// a scrolled-in row takes the background it needs.
#include "bench/terminal_floor.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <string>
#include <tuple>

#include "terminal/terminfo.h"

namespace bench {
namespace {

using console::Cell;
using console::Columns;
using console::Rows;
using console::terminal::Cap;
using console::terminal::Pen;
using console::terminal::TerminalProfile;

// A cell as the terminal shows it: a glyph and a pen; -2 in Glyph: anything.
struct Look {
  int Glyph = -2;
  Pen Ink;
};
using Picture = std::array<std::array<Look, Columns>, Rows>;

constexpr std::size_t None = 1u << 20;  // the price of what the entry cannot do

bool LineFeedReturns = false;      // the tty sends each LF as CR LF, two bytes on the line
int Lines = Rows, Cols = Columns;  // the terminal's size

// The bytes of `cap` with parameters a and b (none when a is -1), as sent; remembered, since the
// floor asks for the same few strings again and again.
std::size_t Bytes(const char* cap, int a = -1, int b = 0) {
  if (cap == nullptr) return None;
  static std::map<std::tuple<const char*, int, int, bool>, std::size_t> known;
  const auto key = std::make_tuple(cap, a, b, LineFeedReturns);
  if (const auto found = known.find(key); found != known.end()) return found->second;
  std::string out;
  console::terminal::AppendPadded(
      out, a < 0 ? std::string(cap) : console::terminal::Parameters(cap, a, b));
  std::size_t size = out.size();
  if (LineFeedReturns) size += static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
  known.emplace(key, size);
  return size;
}

bool Same(const TerminalProfile& t, const Look& shown, const Look& want) {
  if (shown.Glyph != want.Glyph) return false;
  if (t.Blank[want.Glyph])
    return shown.Ink.Background == want.Ink.Background && shown.Ink.Reverse == want.Ink.Reverse;
  return shown.Ink == want.Ink;
}

Look LookOf(const TerminalProfile& t, const Cell& cell) {
  return Look{t.GlyphId[cell.Character], t.Pens[cell.Attribute]};
}

// The fewest bytes that change the pen from `from` to draw `want` (a blank needs only its
// background); the pen then drawn.
std::size_t PenCost(const TerminalProfile& t, Pen& from, bool& known, const Look& want) {
  Pen target = want.Ink;
  if (t.Blank[want.Glyph] && known) {
    // Keep whatever foreground and attributes the pen has; only the background counts.
    if (from.Background == target.Background && from.Reverse == target.Reverse) return 0;
    if (from.Reverse == target.Reverse && target.Background >= 0) {
      from.Background = target.Background;
      return Bytes(t[Cap::Setab] ? t[Cap::Setab] : t[Cap::Setb], target.Background);
    }
  }
  if (known && from == target) return 0;
  std::size_t cost = 0;
  Pen base = from;
  if (!known || (base.Bold && !target.Bold) || (base.Blink && !target.Blink) ||
      (base.Reverse && !target.Reverse) || (base.Foreground >= 0 && target.Foreground < 0) ||
      (base.Background >= 0 && target.Background < 0)) {
    cost += Bytes(t[Cap::Sgr0]);
    base = Pen{};
  }
  if (target.Bold && !base.Bold) cost += Bytes(t[Cap::Bold]);
  if (target.Blink && !base.Blink) cost += Bytes(t[Cap::Blink]);
  if (target.Reverse && !base.Reverse) cost += Bytes(t[Cap::Rev]);
  if (target.Foreground >= 0 && target.Foreground != base.Foreground)
    cost += Bytes(t[Cap::Setaf] ? t[Cap::Setaf] : t[Cap::Setf], target.Foreground & 7);
  if (target.Background >= 0 && target.Background != base.Background)
    cost += Bytes(t[Cap::Setab] ? t[Cap::Setab] : t[Cap::Setb], target.Background);
  from = target;
  known = true;
  return cost;
}

// The cheapest motion to (row, column) from some place on the same row (`sameRow`) or from
// some other row: the fewest bytes of cup, hpa or cr, or of cup, vpa, cuu1 or cud1 (as if the
// row were the next one).
std::size_t MotionCost(const TerminalProfile& t, int row, int column, bool sameRow = true) {
  std::size_t best = Bytes(t[Cap::Cup], row, column);
  if (sameRow) {
    best = std::min(best, Bytes(t[Cap::Hpa], column));
    if (column == 0) best = std::min(best, Bytes(t[Cap::Cr]));
  } else {
    best = std::min({best, Bytes(t[Cap::Vpa], row), Bytes(t[Cap::Cuu1]), Bytes(t[Cap::Cud1])});
  }
  return best;
}

// Every changed cell of `shown` written as `want` shows it.
std::size_t RowsCost(const TerminalProfile& t, const Picture& shown, const Picture& want, Pen& pen,
                     bool& known, int& lastRow) {
  const int rows = std::min(Rows, Lines), columns = std::min(Columns, Cols);
  std::size_t total = 0;
  for (int r = 0; r < rows; ++r) {
    int col = 0;
    int lastWritten = -1;  // the column after the last cell written on this row
    while (col < columns) {
      if (Same(t, shown[r][col], want[r][col])) {
        ++col;
        continue;
      }
      // Reach col: by rewriting the gap since the last written cell, or by a motion.
      std::size_t motion = MotionCost(t, r, col);
      if (lastWritten >= 0) {
        std::size_t gap = 0;
        for (int g = lastWritten; g < col; ++g) gap += t.GlyphBytes[want[r][g].Glyph].size();
        motion = std::min(motion, gap);
      }
      total += motion;
      // The run of one glyph in one look from col, up to the last changed cell in it.
      const Look& first = want[r][col];
      int end = col + 1;
      while (end < columns && Same(t, want[r][end], first)) ++end;
      int changedEnd = end;
      while (changedEnd > col + 1 && Same(t, shown[r][changedEnd - 1], want[r][changedEnd - 1]))
        --changedEnd;
      const int count = changedEnd - col;
      total += PenCost(t, pen, known, first);
      std::size_t run = t.GlyphBytes[first.Glyph].size() * static_cast<std::size_t>(count);
      const std::string& g = t.GlyphBytes[first.Glyph];
      if (t[Cap::Rep] && g.size() == 1 && static_cast<unsigned char>(g[0]) < 0x80 && count >= 2) {
        run = std::min(run, Bytes(t[Cap::Rep], g[0], count));
      }
      const bool erasable = first.Glyph == t.GlyphId[' '] && !first.Ink.Reverse &&
                            (t.BackColorErase || first.Ink.Background < 0);
      int next = changedEnd;
      if (erasable && end == columns && t[Cap::El] && Bytes(t[Cap::El]) < run) {
        run = Bytes(t[Cap::El]);
        next = columns;
      } else if (erasable && t[Cap::Ech] && count >= 2) {
        run = std::min(run, Bytes(t[Cap::Ech], count) +
                                (changedEnd < columns ? MotionCost(t, r, changedEnd) : 0));
      }
      total += run;
      lastWritten = next;
      lastRow = r;
      col = next;
    }
  }
  return total;
}

// The cheapest bytes that scroll rows top..bottom by n (up when `up`), with the cursor taken
// to the row they are sent at (the band's bottom for ind and indn, its top for ri, rin, il and
// dl) from row `cursorRow`. `lost` is set where the cursor is then somewhere unknown.
std::size_t ScrollCost(const TerminalProfile& t, int top, int bottom, int n, bool up, int cursorRow,
                       bool& lost) {
  const char* one = up ? t[Cap::Ind] : t[Cap::Ri];
  const char* many = up ? t[Cap::Indn] : t[Cap::Rin];
  const int edge = up ? bottom : top;
  auto reach = [&](int row, bool known) {
    return known && row == cursorRow ? 0 : MotionCost(t, row, 0, false);
  };
  const std::size_t plain =
      std::min(one ? Bytes(one) * static_cast<std::size_t>(n) : None, Bytes(many, n));
  std::size_t best = None;
  lost = false;
  if (top == 0 && bottom == Lines - 1) best = plain + reach(edge, true);
  if (t[Cap::Csr]) {
    const std::size_t region = plain + Bytes(t[Cap::Csr], top, bottom) +
                               Bytes(t[Cap::Csr], 0, Lines - 1) + reach(edge, false);
    if (region < best) {
      best = region;
      lost = true;
    }
  }
  if (bottom == Lines - 1) {
    const char* lineOne = up ? t[Cap::Dl1] : t[Cap::Il1];
    const char* lines = up ? t[Cap::Dl] : t[Cap::Il];
    const std::size_t byLines =
        std::min(lineOne ? Bytes(lineOne) * static_cast<std::size_t>(n) : None, Bytes(lines, n)) +
        reach(top, true);
    if (byLines < best) {
      best = byLines;
      lost = true;
    }
  }
  return best;
}

}  // namespace

std::size_t FloorBytes(const TerminalProfile& t, int lines, int columns,
                       const console::Screen* previous, const console::Screen& next,
                       FloorPen& state) {
  Lines = lines;
  Cols = columns;
  LineFeedReturns = t.LineFeedReturns;
  const int rows = std::min(Rows, Lines);
  Picture want, shown;
  for (int r = 0; r < Rows; ++r) {
    for (int col = 0; col < Columns; ++col) want[r][col] = LookOf(t, next.Cells[r][col]);
  }
  std::size_t fixed = 0;
  Pen pen = state.Ink;
  bool known = previous != nullptr && state.Known;  // the pen a frame left is the next frame's
  Look erased{t.GlyphId[' '], Pen{}};
  if (previous == nullptr) {
    // The clear, in the pen of the screen's commonest look (light grey on black).
    Pen grey = t.Pens[0x07];
    fixed += PenCost(t, pen, known, Look{'A', grey}) +
             std::min(Bytes(t[Cap::Clear]), Bytes(t[Cap::Cup], 0, 0) + Bytes(t[Cap::Ed]));
    erased.Ink.Background = t.BackColorErase ? grey.Background : -1;
    for (auto& row : shown) row.fill(erased);
  } else {
    for (int r = 0; r < Rows; ++r) {
      for (int col = 0; col < Columns; ++col) shown[r][col] = LookOf(t, previous->Cells[r][col]);
    }
  }
  const Pen startPen = pen;
  const bool startKnown = known;
  const int cursorRow = previous != nullptr ? previous->CursorRow - 1 : 0;
  int lastRow = -1;
  std::size_t best = RowsCost(t, shown, want, pen, known, lastRow);
  Pen bestPen = pen;
  bool bestKnown = known;
  int bestLastRow = lastRow;
  bool bestLost = false;

  auto rowSame = [&](const Picture& a, int ra, const Picture& b, int rb) {
    for (int col = 0; col < std::min(Columns, Cols); ++col) {
      if (!Same(t, a[ra][col], b[rb][col])) return false;
    }
    return true;
  };
  if (previous != nullptr) {
    for (int k = 1; k < rows; ++k) {
      for (bool up : {true, false}) {
        for (int r = 0; r < rows;) {
          auto moved = [&](int x) {
            const int from = up ? x + k : x - k;
            return from >= 0 && from < rows && rowSame(shown, from, want, x);
          };
          if (!moved(r)) {
            ++r;
            continue;
          }
          int e = r;
          while (e < rows && moved(e)) ++e;
          // Frame rows r..e-1 come from k rows away: the band scrolled, each end as far as the
          // screen lets it go (scrolled-in rows may be written anyway).
          const int bandTop = up ? r : r - k;
          const int bandBottom = up ? e - 1 + k : e - 1;
          // The band itself, or taken out to either edge of the screen or both.
          for (auto [top, bottom] : {std::pair{bandTop, bandBottom}, std::pair{0, bandBottom},
                                     std::pair{bandTop, rows - 1}, std::pair{0, rows - 1}}) {
            if (bottom - top < k) continue;
            if (bottom == rows - 1 && rows == Lines) bottom = Lines - 1;
            Picture after = shown;
            for (int x = top; x <= std::min(bottom, rows - 1); ++x) {
              const int from = up ? x + k : x - k;
              if (from >= top && from <= bottom && from < rows) {
                after[x] = shown[from];
              } else {
                // The scrolled-in row takes the background of the frame's first cell there.
                Look blank = erased;
                blank.Ink.Background = t.BackColorErase ? want[x][0].Ink.Background : -1;
                after[x].fill(blank);
              }
            }
            Pen p = startPen;
            bool kn = startKnown, lost = false;
            const std::size_t scroll = ScrollCost(t, top, bottom, k, up, cursorRow, lost);
            int last = up ? bottom : top;
            const std::size_t cost = scroll + RowsCost(t, after, want, p, kn, last);
            if (cost < best) {
              best = cost;
              bestPen = p;
              bestKnown = kn;
              bestLastRow = last;
              bestLost = lost && last == (up ? bottom : top);
            }
          }
          r = e;
        }
      }
    }
  }
  // The cursor: placed where the frame has it, shown or hidden as it says.
  const int row = next.CursorRow - 1, column = next.CursorColumn - 1;
  const bool visible = !console::CursorHidden(next);
  const bool wasVisible = previous != nullptr && !console::CursorHidden(*previous);
  std::size_t cursor = 0;
  const bool moved = previous == nullptr || best > 0 || previous->CursorRow != next.CursorRow ||
                     previous->CursorColumn != next.CursorColumn;
  // From the row last written or scrolled at (the cursor's own row where nothing was).
  const int fromRow = bestLastRow >= 0 ? bestLastRow : cursorRow;
  if (visible && moved)
    cursor +=
        bestLost ? Bytes(t[Cap::Cup], row, column) : MotionCost(t, row, column, fromRow == row);
  const char* visibility = visible ? t[Cap::Cnorm] : t[Cap::Civis];
  if ((visible != wasVisible || previous == nullptr) && visibility != nullptr)
    cursor += Bytes(visibility);
  state.Ink = bestPen;
  state.Known = bestKnown;
  return fixed + best + cursor;
}

}  // namespace bench
