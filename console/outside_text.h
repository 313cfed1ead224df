// Text that comes from outside the program or goes out to it (a path, the system's words, a
// stream's bytes, keys typed at a terminal) in the system's own encoding, and the PC's glyphs
// that the program holds: the characters the PC shows become its bytes, every other one a '?'.
// The encoding is UTF-8 or a single-byte set, as the platform reads it off the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// How the system writes text. Bytes 00h-7Fh are ASCII in every encoding; what the bytes above
// mean is UTF-8's rule or a single-byte set's table. As made, plain ASCII: every byte above 7Fh
// is no character (a system with no language set).
struct OutsideEncoding {
  bool Utf8 = false;
  // A single-byte set's upper half: the Unicode character of each byte 80h-FFh, 0 for a byte
  // that is no character in it.
  std::array<char32_t, 128> Upper{};
};

// One UTF-8 character at the front of `bytes` (count > 0): its code and its length; Length 0
// where the bytes are no whole character (a byte out of place, an overlong form, a surrogate, a
// value past U+10FFFF), with Partial where the bytes so far are the start of one.
struct Utf8Char {
  char32_t Code = 0;
  std::size_t Length = 0;
  bool Partial = false;
};
Utf8Char Utf8Front(const std::uint8_t* bytes, std::size_t count);

// One character at the front of outside bytes, as the PC's byte.
struct OutsideChar {
  std::uint8_t Pc = '?';   // the glyph's byte; '?' where the PC has no glyph for the character
                           // or the bytes are no character at all
  std::size_t Length = 0;  // the bytes it takes; 0 while more bytes may still complete it
};

// The character at the front of `bytes` (count > 0). Bytes 00h-7Fh stand for themselves. A byte
// that cannot begin a character (or go on with the one begun) gives '?' for itself alone, so that
// the next byte is looked at anew; a character cut off where `final` says nothing more will come
// gives one '?' for the bytes it has.
OutsideChar DecodeFront(const OutsideEncoding& encoding, const std::uint8_t* bytes,
                        std::size_t count, bool final);

// The PC's byte for the character `code`, '?' where the PC has no glyph for it. Control
// characters are '?' too: a name's line feed, backspace or escape must not move, erase or
// colour anything where it is shown.
std::uint8_t PcByteOfCharacter(char32_t code);

// A whole text from outside as the PC's bytes, a byte for each character (see PcByteOfCharacter).
std::string PcText(const OutsideEncoding& encoding, std::string_view outside);

// The bytes of the PC's glyph `code` in `encoding`, empty where it has no such character.
std::string EncodedGlyph(const OutsideEncoding& encoding, char32_t code);

// The PC's bytes as `encoding` writes them: 00h-7Fh as they are (text, line ends, the bell),
// every byte above as its glyph, or the glyph's ASCII stand-in where the encoding has none.
std::string OutsideText(const OutsideEncoding& encoding, std::string_view pc);

}  // namespace console
