// Whether the terminal's type is known to terminfo, asked apart from the curses screen.
#pragma once

namespace console::terminal {

// True when the type named by TERM has a terminfo entry, for the terminal on `fd`. Asked before a
// curses screen is made, since a screen that fails to be made keeps memory that nothing frees.
bool TerminalTypeKnown(int fd);

}  // namespace console::terminal
