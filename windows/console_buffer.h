// Which screen buffer a run draws on: the operator's own, read before and written back after,
// or one of the program's own shown in its place; and opening and closing that own buffer.
#pragma once

#include <windows.h>

#include <cstddef>

namespace windows {

// What the console says of itself as the run begins.
struct ConsoleReport {
  bool HasWindow = false;    // GetConsoleWindow names a window
  bool WindowShown = false;  // ... and that window is visible on this desktop
  DWORD OutputMode = 0;      // the operator's output mode, as found
  bool Wine = false;         // the console is wine's
};

enum class BufferChoice {
  ReadBack,         // the operator's cells, read and written back exactly
  PseudoConsole,    // own buffer: the cells the operator sees are a terminal's, not the console's
  VirtualTerminal,  // own buffer: cells may carry colours and styles beyond a CHAR_INFO's
  BeyondCell,       // own buffer: a cell holds a character a CHAR_INFO cannot give back whole
};

// The console's own report of itself: its window and the operator's output mode.
ConsoleReport AskConsole(DWORD foundOutputMode);

// The rule. A console whose window is not shown (a pseudo-console behind Windows Terminal or an
// SSH server, which only keeps a window for message queues) has cells that are a copy of what
// some terminal shows, and the terminal's own may differ; virtual terminal processing on means
// the operator's programs may have written 256-colour, RGB, italic or other styles that the
// console reads back only as their nearest 16-colour attribute; a wide character's halves, a
// surrogate half or the replacement character in a cell mean the console holds a character that
// one CHAR_INFO cannot carry. Each of these gets a buffer of the program's own, which leaves the
// operator's untouched; the classic console window with plain 16-colour cells is read back.
// A console with no window at all (started without one) shows nothing anyone could see
// differently, and is read back. Wine's console in a terminal keeps its window hidden too, but
// the terminal shows exactly its cells, and it does not draw the terminal anew when the active
// buffer changes back: an own buffer would leave the program's last frame there. It is read back
// whatever its cells hold; wine's console in a window of its own follows the rule above.
BufferChoice ChooseBuffer(const ConsoleReport& report, const CHAR_INFO* cells, std::size_t count);

// True when the choice leaves the operator's buffer alone.
inline bool OwnBuffer(BufferChoice choice) { return choice != BufferChoice::ReadBack; }

// A screen buffer of the program's own, made active in place of `operatorBuffer`: the window's
// size and at least 80 x 25. nullptr when the console makes none.
HANDLE OpenOwnBuffer(HANDLE operatorBuffer);

// The operator's buffer active again and the own one gone.
void CloseOwnBuffer(HANDLE operatorBuffer, HANDLE own);

}  // namespace windows
