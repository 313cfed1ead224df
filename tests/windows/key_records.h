// Console input records as a test types them.
#pragma once

#include <windows.h>

namespace windows {

// One key press (or release) as the console reports it.
inline INPUT_RECORD KeyRecord(WORD key, wchar_t character, DWORD state = 0, bool down = true,
                              WORD repeat = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = repeat;
  record.Event.KeyEvent.wVirtualKeyCode = key;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

}  // namespace windows
