// The choice between the operator's screen buffer and one of the program's own, and the own
// buffer's life: made, shown, and closed with the operator's shown again.
#include "windows/console_buffer.h"

#include <algorithm>

#include "console/console.h"

namespace windows {

using console::Columns;
using console::Rows;

namespace {

// Whether `window` is visible, asked of the window manager's library only for this one call: the
// program imports nothing beyond the kernel and the C runtime, and a console window needs no more.
bool WindowVisible(HWND window) {
  const HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (user32 == nullptr) return true;  // cannot tell: taken for the classic console's shown window
  using VisibleCall = BOOL(WINAPI*)(HWND);
  // Through the one function type that every other converts from without a warning.
  const auto visible = reinterpret_cast<VisibleCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "IsWindowVisible")));
  const bool shown = visible == nullptr || visible(window) != FALSE;
  FreeLibrary(user32);
  return shown;
}

// A cell whose character one CHAR_INFO does not carry whole: either half of a character two cells
// wide, half of a surrogate pair, or the replacement character the console gives for a character
// it cannot put in one UTF-16 unit.
bool BeyondOneCell(const CHAR_INFO& cell) {
  const wchar_t c = cell.Char.UnicodeChar;
  return (cell.Attributes & (COMMON_LVB_LEADING_BYTE | COMMON_LVB_TRAILING_BYTE)) != 0 ||
         (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFD;
}

}  // namespace

// GetConsoleWindow gives a pseudo-console's hidden window too; only its visibility tells them
// apart.
ConsoleReport AskConsole(DWORD foundOutputMode) {
  ConsoleReport report;
  report.OutputMode = foundOutputMode;
  const HWND window = GetConsoleWindow();
  report.HasWindow = window != nullptr;
  report.WindowShown = report.HasWindow && WindowVisible(window);
  // Wine's own ntdll says what it is; Windows' has no such function.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  report.Wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return report;
}

// The console's kind first, then what the cells hold.
BufferChoice ChooseBuffer(const ConsoleReport& report, const CHAR_INFO* cells, std::size_t count) {
  if (report.HasWindow && !report.WindowShown) {
    return report.Wine ? BufferChoice::ReadBack : BufferChoice::PseudoConsole;
  }
  if ((report.OutputMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
    return BufferChoice::VirtualTerminal;
  if (std::any_of(cells, cells + count, BeyondOneCell)) return BufferChoice::BeyondCell;
  return BufferChoice::ReadBack;
}

// Sized from the operator's window so that a window that grows later shows more of the frame.
HANDLE OpenOwnBuffer(HANDLE operatorBuffer) {
  const HANDLE own =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (own == INVALID_HANDLE_VALUE) return nullptr;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(operatorBuffer, &info)) {
    const SHORT width =
        static_cast<SHORT>(std::max(info.srWindow.Right - info.srWindow.Left + 1, Columns));
    const SHORT height =
        static_cast<SHORT>(std::max(info.srWindow.Bottom - info.srWindow.Top + 1, Rows));
    SetConsoleScreenBufferSize(own, COORD{width, height});
  }
  SetConsoleActiveScreenBuffer(own);
  return own;
}

// A pseudo-console shows this as the terminal leaving its alternate screen.
void CloseOwnBuffer(HANDLE operatorBuffer, HANDLE own) {
  SetConsoleActiveScreenBuffer(operatorBuffer);
  CloseHandle(own);
}

}  // namespace windows
