// The terminfo entry of the terminal's type, looked up and let go at once. Apart from the device,
// since term.h names a macro after every capability.
#include "terminal/terminal_type.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

namespace console::terminal {

// setupterm reports a missing entry (or a missing terminfo database) without a word to the
// terminal when it is given somewhere to put the error.
bool TerminalTypeKnown(int fd) {
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return false;
  del_curterm(cur_term);
  return true;
}

}  // namespace console::terminal
