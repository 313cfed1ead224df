// The floor of the terminal benchmark: the fewest bytes that the loaded terminfo entry's own
// capabilities need to take a terminal from one frame to the next, priced by a model of its own.
#pragma once

#include <cstddef>

#include "console/console.h"
#include "terminal/frame_writer.h"

namespace bench {

// The pen the floor's terminal was left with by the frame before.
struct FloorPen {
  console::terminal::Pen Ink;
  bool Known = false;
};

// The floor's bytes for showing `next` where the terminal shows `previous` (nullptr: a terminal
// that shows anything, which is cleared first). `tables` gives the glyphs' bytes, the pens and
// the capabilities of the loaded entry; nothing of its state is used.
std::size_t FloorBytes(const console::terminal::TerminalProfile& tables, int lines, int columns,
                       const console::Screen* previous, const console::Screen& next,
                       FloorPen& state);

}  // namespace bench
