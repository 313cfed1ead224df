// The terminal device showing every PC colour combination, for the tmux tests: row 1 + b holds
// the sixteen foregrounds on background b, its cell 1 + f the letter 'A' + f in attribute
// 16 * b + f. Waits for a key, then gives the terminal back. Exits 3 when the device cannot open.
#include <cstdint>

#include "console/console.h"
#include "posix/platform.h"
#include "terminal/terminal_device.h"

// Draws the chart through the device as a run would: loaded, one frame, a key, the end.
int main() {
  posix::PosixPlatform();  // the signal handlers, as a run has them
  auto device = terminal::OpenTerminalDevice();
  if (device == nullptr) return 3;
  console::Screen screen;
  device->LoadScreen(screen);
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      screen.Cells[background][foreground] =
          console::Cell{static_cast<std::uint8_t>('A' + foreground),
                        static_cast<std::uint8_t>(16 * background + foreground)};
    }
  }
  screen.CursorColumn = 1;
  screen.CursorRow = 10;
  device->Draw(screen);
  while (device->ReadKey().Kind == console::KeyKind::None) {
  }
  device->Finish(screen, console::RunEnd{}, "", screen);
  return 0;
}
