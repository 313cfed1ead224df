// What each of the console's input records means as a key (windows/console_keys.cpp).
#include "windows/console_keys.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "tests/windows/key_records.h"

namespace windows {

using console::Key;
using console::KeyKind;

namespace {

// Each kind of input record and what the console makes of it.
TEST(KeyOfRecord, WhatEachRecordMeans) {
  const DWORD ctrl = LEFT_CTRL_PRESSED, alt = LEFT_ALT_PRESSED,
              altGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;
  auto byte = [](std::uint8_t b) { return Key{KeyKind::Byte, b}; };
  const struct {
    const char* Name;
    INPUT_RECORD Record;
    bool IsKey;
    Key Value;
    unsigned Repeat;
  } cases[] = {
      {"a letter", KeyRecord('A', L'a'), true, byte('a'), 1},
      {"held down", KeyRecord('A', L'a', 0, true, 4), true, byte('a'), 4},
      {"released", KeyRecord('A', L'a', 0, false), false, {}, 0},
      {"Enter", KeyRecord(VK_RETURN, L'\r'), true, byte(0x0D), 1},
      {"Backspace", KeyRecord(VK_BACK, L'\b'), true, byte(0x08), 1},
      {"Escape", KeyRecord(VK_ESCAPE, 0x1B), true, byte(0x1B), 1},
      {"Escape without a character", KeyRecord(VK_ESCAPE, 0), true, byte(0x1B), 1},
      {"Ctrl-S", KeyRecord('S', 0x13, ctrl), true, byte(0x13), 1},
      {"Ctrl-Z", KeyRecord('Z', 0x1A, ctrl), true, byte(0x1A), 1},
      {"Ctrl-C", KeyRecord('C', 0x03, ctrl), true, {KeyKind::Break, 0}, 1},
      {"Ctrl-C without a character", KeyRecord('C', 0, ctrl), true, {KeyKind::Break, 0}, 1},
      {"the Break key", KeyRecord(VK_CANCEL, 0, ctrl), true, {KeyKind::Break, 0}, 1},
      {"a cursor key", KeyRecord(VK_LEFT, 0), true, {KeyKind::Extended, 0}, 1},
      {"a function key", KeyRecord(VK_F1, 0), true, {KeyKind::Extended, 0}, 1},
      {"Delete", KeyRecord(VK_DELETE, 0, ENHANCED_KEY), true, {KeyKind::Extended, 0}, 1},
      {"Alt with a letter", KeyRecord('A', L'a', alt), true, {KeyKind::Extended, 0}, 1},
      {"Alt+Enter is Enter", KeyRecord(VK_RETURN, L'\r', alt), true, byte(0x0D), 1},
      {"Alt+Enter on the keypad", KeyRecord(VK_RETURN, L'\r', RIGHT_ALT_PRESSED | ENHANCED_KEY),
       true, byte(0x0D), 1},
      {"AltGr types", KeyRecord('Q', L'@', altGr), true, byte('@'), 1},
      {"Shift alone", KeyRecord(VK_SHIFT, 0, SHIFT_PRESSED), false, {}, 0},
      {"Ctrl alone", KeyRecord(VK_CONTROL, 0, ctrl), false, {}, 0},
      {"a letter with a PC glyph", KeyRecord(0, 0x00E9), true, byte(0x82), 1},
      {"a letter without one", KeyRecord(0, 0x20AC), true, byte('?'), 1},
      {"first half of a pair", KeyRecord(0, 0xD83D), true, byte('?'), 1},
      {"second half of a pair", KeyRecord(0, 0xDE00), false, {}, 0},
      {"Alt on the keypad, released", KeyRecord(VK_MENU, 0x00E9, 0, false), true, byte(0x82), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const RecordKey key = KeyOfRecord(c.Record);
    EXPECT_EQ(key.IsKey, c.IsKey);
    if (!c.IsKey) continue;
    EXPECT_EQ(key.Value.Kind, c.Value.Kind);
    EXPECT_EQ(key.Value.Byte, c.Value.Byte);
    EXPECT_EQ(key.Repeat, c.Repeat);
  }
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  INPUT_RECORD menu{};
  menu.EventType = MENU_EVENT;
  for (const INPUT_RECORD& other : {focus, mouse, menu}) EXPECT_FALSE(KeyOfRecord(other).IsKey);
}

}  // namespace
}  // namespace windows
