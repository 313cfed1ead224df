// Raw key input from a terminal (or any descriptor): raw mode in and out, and the decoding of the
// bytes a terminal sends into the console's keys. Shared by the devices that show a real terminal.
//
// Use:
//   RawInput input;
//   if (!EnterRawMode(input, 0)) ...          // not a terminal: AttachRawInput(input, fd) reads it as is
//   Key key;
//   while (!ReadRawKey(input, key)) { ...a signal woke us: look at it... }
//   if (TakeRawBreak(input)) ...             // Ctrl-C typed ahead: typed-ahead keys dropped
//   LeaveRawMode(input);                      // once or many times: the modes as found come back
//
// What the bytes become:
//   7Fh or 08h (the terminal's erase key)     Byte 08h, Backspace
//   0Dh (what Enter sends in raw mode)        Byte 0Dh, Enter
//   0Ah (Ctrl-J)                              Byte 0Ah, a control key that ReadLine ignores
//   0Ah typed before raw mode began, where the terminal turned CR into LF (ICRNL)
//                                             Byte 0Dh, Enter
//   ESC CR (Alt+Enter)                        Byte 0Dh, Enter
//   ESC [ n;m A-H P-S Z ~, ESC O A-H P-S, ESC [ [ A-E    Extended (cursor, function and editing keys)
//   1Bh with no byte following within EscapeDelayMs      Byte 1Bh, Escape
//   ESC and anything else (Alt and a key, a sequence not known, one cut off, ESC [ 27;m;c ~)
//                                             Byte 1Bh, Escape, and the bytes after it as keys
//                                             of their own: what was typed is never lost
//   03h                                       Break (Ctrl-C is Ctrl-Break; ISIG is off in raw mode)
//   a character of the keyboard's encoding, bytes 80h and up (é in UTF-8: C3 A9)
//                                             Byte of the PC's glyph for it (82h), or '?' where
//                                             the PC has none or the bytes are no character;
//                                             without an encoding, each byte as it is
//   any other byte                            Byte (Ctrl-S, Ctrl-Z, Ctrl-A, ... arrive as their bytes)
//   end of the input, EIO after a hangup      EndOfInput, from then on
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "console/outside_text.h"

namespace posix {

struct RawInput {
  int Fd = -1;
  bool ModesSaved = false;  // Saved holds the modes as found, and raw mode may be on
  bool RawOn = false;       // raw mode is in force and LeaveRawMode has not run since
  termios Saved{};          // the terminal's modes as found
  termios Raw{};            // the modes raw mode put on, once RawOn
  bool Ended = false;       // the input has ended; every later read gives EndOfInput
  int EscapeDelayMs = 25;   // how long an Escape (or the first byte of a character) waits
                            // for the rest of a key sequence
  // The encoding the keyboard types characters in (the system's); null: bytes as they come.
  const console::OutsideEncoding* Encoding = nullptr;
  std::uint8_t Pending[4096];  // bytes read and not yet taken as keys, from the front
  std::size_t Count = 0;
};

// Reads `fd` as it is, changing none of its modes (a pipe, or a terminal already set up).
void AttachRawInput(RawInput& input, int fd);
// Saves the modes of the terminal `fd` and puts it in raw mode: no echo, no line editing,
// no signal keys, no flow control, bytes one by one. False (and nothing changed) when `fd` is
// not a terminal or its modes cannot be set. What was typed before is kept as keys typed ahead,
// an LF that the cooked modes made of a CR read as Enter.
bool EnterRawMode(RawInput& input, int fd);
// Puts raw mode on the terminal again, over whatever changed its modes since (a library that
// set up the screen); the saved modes stay those found by EnterRawMode.
bool ReapplyRawMode(RawInput& input);
// Gives the terminal back its saved modes. Idempotent; does nothing without EnterRawMode.
void LeaveRawMode(RawInput& input);

// Blocks for the next key, polling the input beside signals::WakeFd(). True with `key` set;
// false without a key when a signal woke the wait: the caller looks at the signals and calls again.
bool ReadRawKey(RawInput& input, console::Key& key);

// Without blocking: reads what is typed ahead; when it holds a Ctrl-C (03h), drops every key
// typed ahead and answers true. Otherwise keeps the keys for later reads.
bool TakeRawBreak(RawInput& input);
// Throws away every byte typed ahead, read or still in the input (a terminal's input queue is
// flushed whole, a line not yet ended included).
void DropTypedAhead(RawInput& input);

}  // namespace posix
