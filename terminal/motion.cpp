// The motions' prices: absolute moves, moves along a row or a column, and line feeds, each
// priced in the padded bytes the entry sends for it.
#include "terminal/motion.h"

#include <cstdlib>
#include <cstring>

namespace terminal {

std::string Shortest(std::initializer_list<std::string> options, std::string none) {
  std::string best = std::move(none);
  bool have = !best.empty();
  for (const std::string& option : options) {
    if (!option.empty() && (!have || option.size() < best.size())) {
      best = option;
      have = true;
    }
  }
  return best;
}

std::string Times(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

bool IsLineFeed(const char* cap) { return cap != nullptr && std::strcmp(cap, "\n") == 0; }

std::string AlongRow(const TerminalProfile& p, int from, int to) {
  if (from == to) return {};
  const int n = std::abs(to - from);
  const std::string hpa = Filled(p[Cap::Hpa], to);
  const std::string home =
      to == 0 ? Padded(p[Cap::Cr]) : Padded(p[Cap::Cr]) + Filled(p[Cap::Cuf], to);
  if (to < from) {
    return Shortest({hpa, home, Filled(p[Cap::Cub], n),
                     p[Cap::Cub1] && n <= 8 ? Times(Padded(p[Cap::Cub1]), n) : std::string()});
  }
  return Shortest({hpa, to == 0 ? Padded(p[Cap::Cr]) : std::string(), Filled(p[Cap::Cuf], n),
                   p[Cap::Cuf1] && n <= 8 ? Times(Padded(p[Cap::Cuf1]), n) : std::string()});
}

// A line feed that the tty sends as CR LF is left out: it moves the column too.
std::string AlongColumn(const TerminalProfile& p, int from, int to) {
  if (from == to) return {};
  const int n = std::abs(to - from);
  if (to < from)
    return Shortest({Filled(p[Cap::Vpa], to), Filled(p[Cap::Cuu], n),
                     p[Cap::Cuu1] && n <= 4 ? Times(Padded(p[Cap::Cuu1]), n) : std::string()});
  const bool feedReturns = IsLineFeed(p[Cap::Cud1]) && p.LineFeedReturns;
  return Shortest(
      {Filled(p[Cap::Vpa], to), Filled(p[Cap::Cud], n),
       p[Cap::Cud1] && !feedReturns && n <= 4 ? Times(Padded(p[Cap::Cud1]), n) : std::string()});
}

// An absolute move, or a move along the column and one along the row, or line feeds (to the
// first column where the tty adds CR) and a move along the row.
std::string MotionFrom(const TerminalProfile& p, int r0, int c0, int row, int column) {
  const bool known = r0 >= 0 && c0 >= 0;
  if (known && r0 == row && c0 == column) return {};
  std::string best = Shortest({Filled(p[Cap::Cup], row, column),
                               row == 0 && column == 0 ? Padded(p[Cap::Home]) : std::string()});
  if (r0 >= 0 && c0 < 0 && p[Cap::Cr] != nullptr) {
    // The row known and the column not (after inserting or deleting lines, which some terminals
    // follow with a carriage return): down or up the column, then an absolute column or a
    // carriage return and a move along the row; or line feeds where the tty adds the return.
    std::string down;
    if (row != r0) {
      down = AlongColumn(p, r0, row);
      if (down.empty()) return best;
    }
    // Along the row from the first column, "" where the entry cannot get there.
    const std::string fromFirst = AlongRow(p, 0, column);
    const bool reachable = column == 0 || !fromFirst.empty();
    if (p[Cap::Hpa] != nullptr) best = Shortest({down + Filled(p[Cap::Hpa], column)}, best);
    if (reachable) best = Shortest({down + Padded(p[Cap::Cr]) + fromFirst}, best);
    if (reachable && row > r0 && row - r0 <= 4 && IsLineFeed(p[Cap::Cud1]) && p.LineFeedReturns)
      best = Shortest({Times("\n", row - r0) + fromFirst}, best);
    return best;
  }
  if (!known) return best;
  std::string down, across;
  if (row != r0) {
    down = AlongColumn(p, r0, row);
    if (down.empty()) return best;
  }
  if (column != c0) {
    across = AlongRow(p, c0, column);
    if (across.empty()) return best;
  }
  best = Shortest({down + across}, best);
  if (row > r0 && row - r0 <= 4 && IsLineFeed(p[Cap::Cud1]) && p.LineFeedReturns) {
    const std::string feeds = Times("\n", row - r0);
    best = Shortest({column == 0 ? feeds : feeds + AlongRow(p, 0, column)}, best);
  }
  return best;
}

}  // namespace terminal
