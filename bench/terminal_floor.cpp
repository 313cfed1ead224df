// The floor model: a lower bound on what a correct writer sends for a frame, over every writer
// that uses the entry's own capabilities (absolute and relative motions, carriage return and line
// feed, glyphs, repeats, erases of characters and of the line's end, pens, and one scroll of the
// whole screen or of a band: ind, indn, ri, rin, a region set with csr, inserted or deleted
// lines). The first frame enters the alternate screen where the entry has one (smcup and rmcup),
// as the terminal device does, and clears it. Each frame is priced as the cheapest of no scroll
// and every scroll by k rows, up and
// down, of every band from a candidate top (the screen's top, the cursor's row, where a band
// of rows found k rows away starts) to a candidate bottom (the screen's bottom, where such a
// band ends), then every changed cell written in row order. Where the model cannot know what a writer
// knows it takes the cheaper case:
// - bytes are counted as the line carries them: a line feed is two bytes and goes to the first
//   column where the tty sends it as CR LF, else it is one and keeps the column, as terminfo has
//   cud1 and ind;
// - a motion is the cheapest among the entry's own from the place the model's cursor is;
//   rewriting the cells between two runs of a row costs their glyphs, whatever their pens;
// - the cursor after a region is set stands at the top left, after lines are inserted or
//   deleted at the first column of the row, after a repeat or glyphs at the next cell (the last
//   column at the edge), after an erase where the erase began;
// - a row a scroll brings in shows blanks in the background its first cell wants (bce), else in
//   the default; the bottom-right cell where writing it would scroll costs the cheaper of turning
//   the margins off around it and the fewest bytes of pushing it into place.
#include "bench/terminal_floor.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "terminal/terminfo.h"

namespace bench {
namespace {

using console::Cell;
using console::Columns;
using console::Rows;
using terminal::Cap;
using terminal::Pen;
using terminal::TerminalProfile;

// A cell as the terminal shows it: a glyph and a pen; -2 in Glyph: anything.
struct Look {
  int Glyph = -2;
  Pen Ink;
};
using Picture = std::array<std::array<Look, Columns>, Rows>;

constexpr std::size_t None = 1u << 20;  // the price of what the entry cannot do

int Lines = Rows, Cols = Columns;  // the terminal's size
bool FeedsReturn = false;          // the tty sends a line feed as CR LF: two bytes on the line
constexpr int Anywhere = -2;       // a row where the cursor may be anywhere

// The bytes of `cap` with parameters a and b (none when a is -1), padded as sent; remembered,
// since the floor asks for the same few strings again and again.
std::size_t Bytes(const char* cap, int a = -1, int b = 0) {
  if (cap == nullptr) return None;
  static std::map<std::tuple<const char*, int, int, bool>, std::size_t> known;
  const auto key = std::make_tuple(cap, a, b, FeedsReturn);
  if (const auto found = known.find(key); found != known.end()) return found->second;
  std::string out;
  terminal::AppendPadded(out, a < 0 ? std::string(cap) : terminal::Parameters(cap, a, b));
  const std::size_t bytes =
      out.size() +
      (FeedsReturn ? static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) : 0);
  known.emplace(key, bytes);
  return bytes;
}

std::size_t Times(std::size_t bytes, int n) {
  return bytes >= None ? None : bytes * static_cast<std::size_t>(n);
}

bool IsLineFeed(const char* cap) { return cap != nullptr && std::string(cap) == "\n"; }

bool Same(const TerminalProfile& t, const Look& shown, const Look& want) {
  if (shown.Glyph != want.Glyph) return false;
  if (t.Blank[want.Glyph])
    return shown.Ink.Background == want.Ink.Background && shown.Ink.Reverse == want.Ink.Reverse;
  return shown.Ink == want.Ink;
}

Look LookOf(const TerminalProfile& t, const Cell& cell) {
  return Look{t.GlyphId[cell.Character], t.Pens[cell.Attribute]};
}

// The fewest bytes that set the background: setb has the eight colours alone.
std::size_t BackgroundCost(const TerminalProfile& t, int background) {
  return std::min(Bytes(t[Cap::Setab], background),
                  background < 8 ? Bytes(t[Cap::Setb], background) : None);
}

// The fewest bytes that change the pen from `from` to draw `want` (a blank needs only its
// background); the pen then drawn.
std::size_t PenCost(const TerminalProfile& t, Pen& from, bool& known, const Look& want,
                    bool* any = nullptr) {
  Pen target = want.Ink;
  if (any != nullptr && *any) {
    // The pen the frame before left may be any: the first one a frame needs is free.
    *any = false;
    from = target;
    known = true;
    return 0;
  }
  if (t.Blank[want.Glyph] && known) {
    // Keep whatever foreground and attributes the pen has; only the background counts.
    if (from.Background == target.Background && from.Reverse == target.Reverse) return 0;
    if (from.Reverse == target.Reverse && target.Background >= 0) {
      from.Background = target.Background;
      return BackgroundCost(t, target.Background);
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
  // setf and setb have the eight colours alone.
  if (target.Foreground >= 0 && target.Foreground != base.Foreground)
    cost += std::min(Bytes(t[Cap::Setaf], target.Foreground),
                     target.Foreground < 8 ? Bytes(t[Cap::Setf], target.Foreground) : None);
  if (target.Background >= 0 && target.Background != base.Background)
    cost += BackgroundCost(t, target.Background);
  from = target;
  known = true;
  return cost;
}

// The cheapest move along a row from column c0 (-1: not known) to c.
std::size_t Across(const TerminalProfile& t, int c0, int c) {
  if (c0 == c) return 0;
  std::size_t best = std::min(Bytes(t[Cap::Hpa], c), Bytes(t[Cap::Cr]) + (c == 0 ? 0 : None));
  if (t[Cap::Cr] != nullptr && c > 0) {
    best = std::min({best, Bytes(t[Cap::Cr]) + Bytes(t[Cap::Cuf], c),
                     Bytes(t[Cap::Cr]) + Times(Bytes(t[Cap::Cuf1]), c)});
  }
  if (c0 < 0) return best;
  const int n = c > c0 ? c - c0 : c0 - c;
  if (c > c0) return std::min({best, Bytes(t[Cap::Cuf], n), Times(Bytes(t[Cap::Cuf1]), n)});
  return std::min({best, Bytes(t[Cap::Cub], n), Times(Bytes(t[Cap::Cub1]), n)});
}

// The cheapest move along a column from row r0 to r (both known) other than line feeds, and in
// `feeds` that of line feeds (None where they cannot): they keep the column, or take the cursor
// to the first one where the tty sends them as CR LF.
std::size_t Down(const TerminalProfile& t, int r0, int r, std::size_t& feeds) {
  feeds = None;
  if (r0 == r) return 0;
  const int n = r > r0 ? r - r0 : r0 - r;
  std::size_t best = Bytes(t[Cap::Vpa], r);
  if (r < r0) return std::min({best, Bytes(t[Cap::Cuu], n), Times(Bytes(t[Cap::Cuu1]), n)});
  if (IsLineFeed(t[Cap::Cud1]) || IsLineFeed(t[Cap::Ind]))
    feeds = static_cast<std::size_t>(n) * (FeedsReturn ? 2 : 1);
  const std::size_t ones = IsLineFeed(t[Cap::Cud1]) ? None : Times(Bytes(t[Cap::Cud1]), n);
  return std::min({best, Bytes(t[Cap::Cud], n), ones});
}

// The cheapest motion from (r0, c0) to (r, c); -1 is a row or column not known, Anywhere a
// cursor that may stand anywhere (the writer may know where; the model does not).
std::size_t Motion(const TerminalProfile& t, int r0, int c0, int r, int c) {
  if (r0 == Anywhere) return 0;
  if (r0 == r && c0 == c && r0 >= 0 && c0 >= 0) return 0;
  std::size_t best =
      std::min(Bytes(t[Cap::Cup], r, c), r == 0 && c == 0 ? Bytes(t[Cap::Home]) : None);
  if (r0 < 0) return best;
  std::size_t feeds = None;
  const std::size_t down = Down(t, r0, r, feeds);
  if (down < None) best = std::min(best, down + Across(t, c0, c));
  if (feeds < None) best = std::min(best, feeds + Across(t, FeedsReturn ? 0 : c0, c));
  return best;
}

// The model's terminal during one frame: what it shows, the pen, the cursor.
struct Model {
  Picture Shown;
  Pen Ink;
  bool Known = false;
  bool AnyPen = false;  // the pen may be any (the frame before's, which the model does not follow)
  int Row = -1, Column = -1;
  // Where an erase was taken as the cheaper way to a run, the cursor of writing the run's glyphs
  // instead, at that many bytes more: the next motion is priced from whichever costs less.
  int OtherRow = -1, OtherColumn = -1;
  std::size_t OtherExtra = 0;
};

// The fewest bytes from the model's cursor (or the other one an erase left open) to (r, c); the
// cells since the cursor rewritten count too, as a way along its row.
std::size_t Reach(const TerminalProfile& t, const Model& m, const Picture& want, int r, int c) {
  auto from = [&](int r0, int c0) {
    std::size_t cost = Motion(t, r0, c0, r, c);
    if (r0 == r && c0 >= 0 && c0 < c) {
      std::size_t gap = 0;
      for (int g = c0; g < c; ++g) gap += t.GlyphBytes[want[r][g].Glyph].size();
      cost = std::min(cost, gap);
    }
    return cost;
  };
  std::size_t best = from(m.Row, m.Column);
  if (m.OtherRow >= 0) best = std::min(best, from(m.OtherRow, m.OtherColumn) + m.OtherExtra);
  return best;
}

// Every changed cell of `m.Shown` written as `want` shows it, in row order; `m` then shows it.
std::size_t RowsCost(const TerminalProfile& t, Model& m, const Picture& want) {
  const int rows = std::min(Rows, Lines), columns = std::min(Columns, Cols);
  std::size_t total = 0;
  for (int r = 0; r < rows; ++r) {
    int col = 0;
    while (col < columns) {
      if (Same(t, m.Shown[r][col], want[r][col])) {
        ++col;
        continue;
      }
      // Reach col: a motion, or the cells since the cursor rewritten.
      total += Reach(t, m, want, r, col);
      m.OtherRow = -1;
      // The run of one glyph in one look from col, up to the last changed cell in it.
      const Look& first = want[r][col];
      int end = col + 1;
      while (end < columns && Same(t, want[r][end], first)) ++end;
      int changedEnd = end;
      while (changedEnd > col + 1 && Same(t, m.Shown[r][changedEnd - 1], want[r][changedEnd - 1]))
        --changedEnd;
      const int count = changedEnd - col;
      total += PenCost(t, m.Ink, m.Known, first, &m.AnyPen);
      const std::string& g = t.GlyphBytes[first.Glyph];
      std::size_t run = g.size() * static_cast<std::size_t>(count);
      int next = changedEnd, cursor = std::min(changedEnd, Cols - 1);
      bool glyphs = true;  // the run goes out as glyphs or a repeat, not as an erase
      if (t[Cap::Rep] && g.size() == 1 && static_cast<unsigned char>(g[0]) < 0x80 && count >= 2)
        run = std::min(run, Bytes(t[Cap::Rep], g[0], count));
      const std::size_t written = run;  // as glyphs or a repeat
      const bool erasable = first.Glyph == t.GlyphId[' '] && !first.Ink.Reverse &&
                            (t.BackColorErase || first.Ink.Background < 0);
      if (erasable && end == columns && Bytes(t[Cap::El]) < run) {
        run = Bytes(t[Cap::El]);
        next = columns;
        cursor = col;
        glyphs = false;
      }
      if (erasable && count >= 2 && Bytes(t[Cap::Ech], count) < run) {
        run = Bytes(t[Cap::Ech], count);
        next = changedEnd;
        cursor = col;
        glyphs = false;
      }
      // The bottom-right cell on a terminal that wraps at once would scroll the screen: margins
      // turned off around it, or its glyph pushed into place by inserting a character before it,
      // which takes at least a move back and the cell before it written again.
      const bool lastCell = r == Lines - 1 && changedEnd == Cols && glyphs;
      if (lastCell && t.AutoMargins && !t.EatsNewline) {
        const std::size_t margins = Bytes(t[Cap::Rmam]) + Bytes(t[Cap::Smam]);
        const std::size_t back =
            std::min({Bytes(t[Cap::Cub1]), Bytes(t[Cap::Cub], 1), Bytes(t[Cap::Hpa], Cols - 2)});
        const std::size_t insert = std::min(Bytes(t[Cap::Ich1]), Bytes(t[Cap::Ich], 1));
        const std::size_t pushed = back + insert + t.GlyphBytes[want[r][Cols - 2].Glyph].size();
        const std::size_t extra = std::min(margins, pushed);
        if (extra < None) total += extra;
      }
      total += run;
      for (int k = col; k < next; ++k) m.Shown[r][k] = want[r][k];
      // Glyphs up to the last column wrap at once to the next row where the margins do not wait.
      const bool wraps = changedEnd == Cols && t.AutoMargins && !t.EatsNewline && r < Lines - 1;
      const int glyphRow = wraps ? r + 1 : r;
      const int glyphColumn = wraps ? 0 : std::min(changedEnd, Cols - 1);
      m.Row = glyphs ? glyphRow : r;
      m.Column = glyphs ? glyphColumn : cursor;
      if (!glyphs && next == changedEnd && written < None) {
        m.OtherRow = glyphRow;
        m.OtherColumn = glyphColumn;
        m.OtherExtra = written - run;
      }
      col = next;
    }
  }
  return total;
}

// The ways to scroll a band: at the whole screen's edge (ind, indn, ri, rin), at the edge of a
// region set around it (csr), by deleting or inserting lines at its top (dl1, dl, il1, il).
enum class Way { Screen, Region, ByLines };

// The fewest bytes that scroll rows top..bottom by n (up when `up`) in `way`, from the cursor of
// `m`, which is then where they leave it. None where the entry cannot.
std::size_t ScrollCost(const TerminalProfile& t, int top, int bottom, int n, bool up, Way way,
                       Model& m) {
  const char* one = up ? t[Cap::Ind] : t[Cap::Ri];
  const char* many = up ? t[Cap::Indn] : t[Cap::Rin];
  const int edge = up ? bottom : top;
  const std::size_t plain = std::min(Times(Bytes(one), n), Bytes(many, n));
  // The cursor to `row` from row r0, in whatever column.
  auto reach = [&](int r0, int row) {
    if (r0 == Anywhere) return std::size_t{0};
    std::size_t feeds = None;
    return r0 < 0 ? Bytes(t[Cap::Cup], row, 0)
                  : std::min({Down(t, r0, row, feeds), feeds, Motion(t, r0, m.Column, row, 0)});
  };
  std::size_t cost = None;
  switch (way) {
    case Way::Screen:
      if (top != 0 || bottom != Lines - 1 || plain >= None) return None;
      cost = plain + reach(m.Row, edge);
      m.Row = edge;
      break;
    case Way::Region:
      // Setting a region takes the cursor to the top left; so does setting it back.
      if (t[Cap::Csr] == nullptr || plain >= None) return None;
      cost = Bytes(t[Cap::Csr], top, bottom) + reach(0, edge) + plain +
             Bytes(t[Cap::Csr], 0, Lines - 1);
      m.Row = m.Column = 0;
      break;
    case Way::ByLines: {
      if (bottom != Lines - 1) return None;
      const char* lineOne = up ? t[Cap::Dl1] : t[Cap::Il1];
      const char* lines = up ? t[Cap::Dl] : t[Cap::Il];
      const std::size_t ops = std::min(Times(Bytes(lineOne), n), Bytes(lines, n));
      if (ops >= None) return None;
      cost = ops + reach(m.Row, top);
      m.Row = top;
      m.Column = 0;
      break;
    }
  }
  return cost;
}

}  // namespace

std::size_t FloorBytes(const TerminalProfile& t, int lines, int columns,
                       const console::Screen* previous, const console::Screen& next) {
  Lines = lines;
  Cols = columns;
  FeedsReturn = t.LineFeedReturns;
  const int rows = std::min(Rows, Lines);
  const int visibleColumns = std::min(Columns, Cols);
  Picture want;
  for (int r = 0; r < Rows; ++r) {
    for (int col = 0; col < Columns; ++col) want[r][col] = LookOf(t, next.Cells[r][col]);
  }
  Model start;
  std::size_t fixed = 0;
  Look erased{t.GlyphId[' '], Pen{}};
  if (previous == nullptr) {
    // The alternate screen entered, and cleared in the pen of the screen's commonest look (light
    // grey on black).
    if (t[Cap::Smcup] != nullptr && t[Cap::Rmcup] != nullptr) fixed += Bytes(t[Cap::Smcup]);
    const Pen grey = t.Pens[0x07];
    fixed += PenCost(t, start.Ink, start.Known, Look{'A', grey}) +
             std::min(Bytes(t[Cap::Clear]), Bytes(t[Cap::Cup], 0, 0) + Bytes(t[Cap::Ed]));
    erased.Ink.Background = t.BackColorErase ? grey.Background : std::int8_t{-1};
    for (auto& row : start.Shown) row.fill(erased);
    start.Row = start.Column = 0;
  } else {
    for (int r = 0; r < Rows; ++r) {
      for (int col = 0; col < Columns; ++col)
        start.Shown[r][col] = LookOf(t, previous->Cells[r][col]);
    }
    // The cursor where the frame before shows it, else anywhere; the pen any.
    const bool shown = !console::CursorHidden(*previous) && previous->CursorRow <= rows &&
                       previous->CursorColumn <= visibleColumns;
    start.Row = shown ? previous->CursorRow - 1 : Anywhere;
    start.Column = shown ? previous->CursorColumn - 1 : Anywhere;
    start.AnyPen = true;
  }

  // The cursor placed where the frame has it, shown or hidden as it says.
  const int row = next.CursorRow - 1, column = next.CursorColumn - 1;
  const bool visible = !console::CursorHidden(next) && row < rows && column < visibleColumns;
  const bool wasVisible = previous != nullptr && !console::CursorHidden(*previous);
  const char* visibility = visible ? t[Cap::Cnorm] : t[Cap::Civis];
  const std::size_t shownOrHidden =
      (visible != wasVisible || previous == nullptr) && visibility != nullptr ? Bytes(visibility)
                                                                              : 0;
  auto finish = [&](Model& m) {
    std::size_t cost = shownOrHidden;
    if (visible) {
      std::size_t motion = Motion(t, m.Row, m.Column, row, column);
      if (m.OtherRow >= 0)
        motion = std::min(motion, Motion(t, m.OtherRow, m.OtherColumn, row, column) + m.OtherExtra);
      cost += motion;
      m.Row = row;
      m.Column = column;
    }
    return cost;
  };

  Model best = start;
  std::size_t bestCost = RowsCost(t, best, want);
  bestCost += finish(best);

  if (previous != nullptr) {
    auto rowSame = [&](const Picture& a, int ra, int rb) {
      for (int col = 0; col < visibleColumns; ++col) {
        if (!Same(t, a[ra][col], want[rb][col])) return false;
      }
      return true;
    };
    for (int k = 1; k < rows; ++k) {
      for (bool up : {true, false}) {
        // The bands of frame rows that the terminal shows k rows away, and the candidate edges.
        std::vector<int> tops{0}, bottoms{Lines - 1};
        if (start.Row >= 0 && start.Row < rows) tops.push_back(start.Row);
        bool found = false;
        for (int r = 0; r < rows;) {
          auto moved = [&](int x) {
            const int from = up ? x + k : x - k;
            return from >= 0 && from < rows && rowSame(start.Shown, from, x);
          };
          if (!moved(r)) {
            ++r;
            continue;
          }
          int e = r;
          while (e < rows && moved(e)) ++e;
          found = true;
          tops.push_back(up ? r : r - k);
          bottoms.push_back(up ? e - 1 + k : e - 1);
          r = e;
        }
        if (!found) continue;  // nothing found k rows away
        for (int top : tops) {
          for (int bottom : bottoms) {
            if (top < 0 || bottom >= Lines || bottom - top < k) continue;
            for (Way way : {Way::Screen, Way::Region, Way::ByLines}) {
              Model m = start;
              const std::size_t scroll = ScrollCost(t, top, bottom, k, up, way, m);
              if (scroll >= bestCost) continue;
              Picture after = start.Shown;
              for (int x = top; x <= std::min(bottom, rows - 1); ++x) {
                const int from = up ? x + k : x - k;
                if (from >= top && from <= bottom && from < rows) {
                  after[x] = start.Shown[from];
                } else {
                  Look blank = erased;
                  blank.Ink.Background =
                      t.BackColorErase ? want[x][0].Ink.Background : std::int8_t{-1};
                  after[x].fill(blank);
                }
              }
              m.Shown = after;
              std::size_t cost = scroll + RowsCost(t, m, want);
              if (cost >= bestCost) continue;
              cost += finish(m);
              if (cost < bestCost) {
                bestCost = cost;
                best = m;
              }
            }
          }
        }
      }
    }
  }
  return fixed + bestCost;
}

}  // namespace bench
