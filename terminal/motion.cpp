// The motions' prices: absolute moves, moves along a row or a column, and line feeds, each
// priced in the padded bytes the line carries for it, and sent as the plan priced.
#include "terminal/motion.h"

#include <cstdlib>
#include <cstring>

namespace terminal {

using console::Columns;
using console::Rows;

namespace {

const Motion Impossible{{}, 0, 0, false};

// `cap` alone, `times` times; impossible where the entry has none.
Motion Part(const TerminalProfile& p, Cap cap, int times = 1) {
  const int price = Price(p, cap);
  if (price == 0) return Impossible;
  return Motion{{MotionPart{cap, false, 0, 0, times}}, 1, price * times, true};
}

// `cap` with its parameters filled in; impossible where the entry has none.
Motion Filled(const TerminalProfile& p, Cap cap, int first, int second = 0) {
  const int price = Price(p, cap, first, second);
  if (price == 0) return Impossible;
  return Motion{{MotionPart{cap, true, first, second, 1}}, 1, price, true};
}

// `a`, then `b`; impossible where either is.
Motion Then(const Motion& a, const Motion& b) {
  if (!a.Possible || !b.Possible || a.Count + b.Count > 3) return Impossible;
  Motion both = a;
  for (int k = 0; k < b.Count; ++k) both.Parts[both.Count++] = b.Parts[k];
  both.Price += b.Price;
  return both;
}

// Takes `option` where it is a motion at all and cheaper than `best` (or `best` is none): on a
// tie the earlier stays.
void Keep(Motion& best, const Motion& option) {
  if (!option.Possible || option.Count == 0) return;
  if (!best.Possible || best.Count == 0 || option.Price < best.Price) best = option;
}

// Line feeds that the tty sends as CR LF: down `n` rows to the first column.
bool FeedsReturn(const TerminalProfile& p) { return IsLineFeed(p[Cap::Cud1]) && p.LineFeedReturns; }

}  // namespace

bool IsLineFeed(const char* cap) { return cap != nullptr && std::strcmp(cap, "\n") == 0; }

Motion AlongRow(const TerminalProfile& p, int from, int to) {
  if (from == to) return Motion{};
  const int n = std::abs(to - from);
  Motion best = Impossible;
  Keep(best, Filled(p, Cap::Hpa, to));
  if (to < from) {
    Keep(best, to == 0 ? Part(p, Cap::Cr) : Then(Part(p, Cap::Cr), Filled(p, Cap::Cuf, to)));
    Keep(best, Filled(p, Cap::Cub, n));
    if (n <= 8) Keep(best, Part(p, Cap::Cub1, n));
    return best;
  }
  if (to == 0) Keep(best, Part(p, Cap::Cr));
  Keep(best, Filled(p, Cap::Cuf, n));
  if (n <= 8) Keep(best, Part(p, Cap::Cuf1, n));
  return best;
}

// A line feed that the tty sends as CR LF is left out: it moves the column too.
Motion AlongColumn(const TerminalProfile& p, int from, int to) {
  if (from == to) return Motion{};
  const int n = std::abs(to - from);
  Motion best = Impossible;
  Keep(best, Filled(p, Cap::Vpa, to));
  if (to < from) {
    Keep(best, Filled(p, Cap::Cuu, n));
    if (n <= 4) Keep(best, Part(p, Cap::Cuu1, n));
    return best;
  }
  Keep(best, Filled(p, Cap::Cud, n));
  if (!FeedsReturn(p) && n <= 4) Keep(best, Part(p, Cap::Cud1, n));
  return best;
}

// An absolute move, or a move along the column and one along the row, or line feeds (to the
// first column where the tty adds CR) and a move along the row.
Motion MotionFrom(const TerminalProfile& p, int r0, int c0, int row, int column) {
  const bool known = r0 >= 0 && c0 >= 0;
  if (known && r0 == row && c0 == column) return Motion{};
  Motion best = Filled(p, Cap::Cup, row, column);
  if (row == 0 && column == 0) Keep(best, Part(p, Cap::Home));
  if (r0 >= 0 && c0 < 0 && p[Cap::Cr] != nullptr) {
    // The row known and the column not (after inserting or deleting lines, which some terminals
    // follow with a carriage return): down or up the column, then an absolute column or a
    // carriage return and a move along the row; or line feeds where the tty adds the return.
    const Motion down = AlongColumn(p, r0, row);
    if (!down.Possible) return best;
    const Motion fromFirst = AlongRow(p, 0, column);
    if (p[Cap::Hpa] != nullptr) Keep(best, Then(down, Filled(p, Cap::Hpa, column)));
    Keep(best, Then(Then(down, Part(p, Cap::Cr)), fromFirst));
    if (row > r0 && row - r0 <= 4 && FeedsReturn(p))
      Keep(best, Then(Part(p, Cap::Cud1, row - r0), fromFirst));
    return best;
  }
  if (!known) return best;
  Keep(best, Then(AlongColumn(p, r0, row), AlongRow(p, c0, column)));
  if (row > r0 && row - r0 <= 4 && FeedsReturn(p))
    Keep(best, Then(Part(p, Cap::Cud1, row - r0), AlongRow(p, 0, column)));
  return best;
}

int MotionPrice(const TerminalProfile& p, int r0, int c0, int row, int column) {
  const bool inside = r0 >= -1 && r0 < Rows && c0 >= -1 && c0 < Columns && row >= 0 && row < Rows &&
                      column >= 0 && column < Columns;
  if (!inside) return MotionFrom(p, r0, c0, row, column).Price;
  // At most 26 x 81 x 25 x 80 places: 23 bits.
  const auto key = static_cast<std::uint32_t>(
      (((r0 + 1) * (Columns + 1) + (c0 + 1)) * Rows + row) * Columns + column + 1);
  static_assert((Rows + 1) * (Columns + 1) * Rows * Columns < (1 << 23));
  constexpr std::uint32_t KeyBits = (1u << 23) - 1;
  const std::size_t slot = (key * 2654435761u) >> (32 - MotionCacheBits);
  const std::uint32_t kept = p.Cache.Motions[slot];
  if ((kept & KeyBits) == key) return static_cast<int>(kept >> 23);
  const int price = MotionFrom(p, r0, c0, row, column).Price;
  if (price < (1 << 9)) p.Cache.Motions[slot] = key | static_cast<std::uint32_t>(price) << 23;
  return price;
}

void AppendMotion(const TerminalProfile& p, const Motion& motion, std::string& out) {
  for (int k = 0; k < motion.Count; ++k) {
    const MotionPart& part = motion.Parts[k];
    if (part.Filled) {
      out += Filled(p[part.Which], part.First, part.Second);
    } else {
      for (int t = 0; t < part.Times; ++t) out += p.Texts[static_cast<std::size_t>(part.Which)];
    }
  }
}

}  // namespace terminal
