// The floor of the terminal benchmark: a lower bound on the bytes that any writer using the
// loaded terminfo entry's capabilities must send to take a terminal from one frame to the next,
// priced by a model of its own in the bytes the line carries (a line feed that the tty sends as
// CR LF is two).
#pragma once

#include <cstddef>

#include "console/console.h"
#include "terminal/terminal_profile.h"

namespace bench {

// The floor's bytes for showing `next` where the terminal shows `previous` (nullptr: the first
// frame, on a terminal that shows anything, which is taken to its alternate screen and cleared
// first), on a terminal of `lines` x `columns`. `tables` gives the glyphs' bytes, the pens and
// the capabilities of the loaded entry.
std::size_t FloorBytes(const terminal::TerminalProfile& tables, int lines, int columns,
                       const console::Screen* previous, const console::Screen& next);

}  // namespace bench
