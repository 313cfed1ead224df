// Pricing the cursor's motions: the fewest bytes among the entry's absolute and relative moves
// (and line feeds where the tty adds a carriage return) that take the cursor from one cell to
// another.
#pragma once

#include <initializer_list>
#include <string>

#include "terminal/terminal_profile.h"

namespace terminal {

// The shortest of `options` that is not empty (`none` when all are).
std::string Shortest(std::initializer_list<std::string> options, std::string none = {});

// `text` `count` times.
std::string Times(const std::string& text, int count);

// True when the capability is a bare line feed, which the tty may turn into CR LF.
bool IsLineFeed(const char* cap);

// The cheapest bytes that move the cursor along its row from column `from` to `to` (empty when
// it is there, or the entry cannot).
std::string AlongRow(const TerminalProfile& p, int from, int to);

// The cheapest bytes that move the cursor from row `from` to `to` in its column (empty when it
// is there, or the entry cannot).
std::string AlongColumn(const TerminalProfile& p, int from, int to);

// The cheapest bytes that take the cursor from (r0, c0) to (row, column); -1 is a row or column
// not known.
std::string MotionFrom(const TerminalProfile& p, int r0, int c0, int row, int column);

}  // namespace terminal
