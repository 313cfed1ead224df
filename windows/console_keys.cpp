// Keys from the console's input records: what each record means to the PC's keyboard (a byte, an
// extended key, Ctrl-Break, or nothing), with its repeat count.
#include "windows/console_keys.h"

#include "console/cp437.h"

namespace windows {

using console::Cp437Byte;
using console::Key;
using console::KeyKind;

namespace {

// Keys that only change what other keys mean.
bool IsModifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
      return true;
    default:
      return false;
  }
}

// A typed character as the PC's byte; a character that the PC has no glyph for still counts as
// typed ('?'), so that a reply of it aborts as any reply does. The second half of a surrogate pair
// was counted with the first.
RecordKey CharacterKey(wchar_t character, unsigned repeat) {
  RecordKey out;
  if (character >= 0xDC00 && character <= 0xDFFF) return out;
  std::uint8_t byte = '?';
  if (character < 0xD800 || character > 0xDBFF) Cp437Byte(static_cast<char32_t>(character), byte);
  out.IsKey = true;
  out.Value = Key{KeyKind::Byte, byte};
  out.Repeat = repeat;
  return out;
}

// A key with no byte of its own (cursor, function, editing keys; Alt with a letter).
RecordKey ExtendedKey(unsigned repeat) {
  RecordKey out;
  out.IsKey = true;
  out.Value = Key{KeyKind::Extended, 0};
  out.Repeat = repeat;
  return out;
}

}  // namespace

// Key presses only; a character where the console gives one, else the key's meaning by its code.
RecordKey KeyOfRecord(const INPUT_RECORD& record) {
  RecordKey none;
  if (record.EventType != KEY_EVENT) return none;
  const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
  const wchar_t character = k.uChar.UnicodeChar;
  const unsigned repeat = k.wRepeatCount == 0 ? 1 : k.wRepeatCount;
  if (!k.bKeyDown) {
    // Alt and digits on the keypad make a character, which comes with the release of Alt.
    if (k.wVirtualKeyCode == VK_MENU && character != 0) return CharacterKey(character, 1);
    return none;
  }
  const bool ctrl = (k.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  const bool alt = (k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  // Ctrl-C is the PC's Ctrl-Break, and so is the Break key itself.
  if (character == 0x03 || k.wVirtualKeyCode == VK_CANCEL ||
      (character == 0 && ctrl && !alt && k.wVirtualKeyCode == 'C')) {
    RecordKey out;
    out.IsKey = true;
    out.Value = Key{KeyKind::Break, 0};
    out.Repeat = 1;
    return out;
  }
  // Alt with a key is an extended key on the PC; Ctrl and Alt together are AltGr, which types.
  // Alt+Enter is still Enter, as it is in a terminal and at the virtual console (ESC CR): the
  // same key confirms the same way on every console.
  if (character != 0 && character != L'\r' && alt && !ctrl) return ExtendedKey(repeat);
  if (character != 0) return CharacterKey(character, repeat);
  // Some consoles give Escape no character.
  if (k.wVirtualKeyCode == VK_ESCAPE) return CharacterKey(0x1B, repeat);
  if (k.wVirtualKeyCode == 0 || IsModifier(k.wVirtualKeyCode)) return none;
  return ExtendedKey(repeat);
}

}  // namespace windows
