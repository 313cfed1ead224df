// Pricing the cursor's motions: the fewest bytes on the line among the entry's absolute and
// relative moves (and line feeds where the tty adds a carriage return) that take the cursor from
// one cell to another. A motion is chosen by its price, as a plan of parts, and its bytes are made
// only when it is sent.
#pragma once

#include <array>
#include <string>

#include "terminal/terminal_profile.h"

namespace terminal {

// One part of a motion: a capability's text (its parameters filled in where `Filled`) sent
// `Times` times.
struct MotionPart {
  Cap Which = Cap::Count;
  bool Filled = false;
  int First = 0, Second = 0;
  int Times = 1;
};

// A motion: its parts in order and what the line carries for them. No parts and `Possible`: the
// cursor is already there; not `Possible`: the entry has no such way.
struct Motion {
  std::array<MotionPart, 3> Parts{};
  int Count = 0;
  int Price = 0;
  bool Possible = true;
};

// True when the capability is a bare line feed, which the tty may turn into CR LF.
bool IsLineFeed(const char* cap);

// The cheapest motion along the cursor's row from column `from` to `to`.
Motion AlongRow(const TerminalProfile& p, int from, int to);

// The cheapest motion along the cursor's column from row `from` to `to`.
Motion AlongColumn(const TerminalProfile& p, int from, int to);

// The cheapest motion from (r0, c0) to (row, column); -1 is a row or column not known.
Motion MotionFrom(const TerminalProfile& p, int r0, int c0, int row, int column);

// MotionFrom's price, remembered: the writer asks for the same few motions again and again.
int MotionPrice(const TerminalProfile& p, int r0, int c0, int row, int column);

// The bytes of `motion`, appended to `out`.
void AppendMotion(const TerminalProfile& p, const Motion& motion, std::string& out);

}  // namespace terminal
