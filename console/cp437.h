// The PC's character set (code page 437): the glyph of every byte, as Unicode for terminals that
// speak UTF-8 and as a readable ASCII stand-in for those that do not.
#pragma once

#include <cstdint>

namespace console {

// The Unicode code point of the glyph the PC shows for `byte`, control bytes 00h-1Fh and 7Fh
// included (00h shows as a blank, FFh as a no-break space).
char32_t Cp437Glyph(std::uint8_t byte);

// A printable ASCII character (20h-7Eh) that stands for the glyph of `byte`: the byte itself for
// 20h-7Eh, the letter without its accent, '+' '-' '|' for box corners and lines, '#' for blocks.
char Cp437StandIn(std::uint8_t byte);

// The byte whose glyph is `glyph`: ASCII and the control codes stand for themselves (a blank is
// 20h), every other glyph of the table for its byte. False for a character the PC cannot show.
bool Cp437Byte(char32_t glyph, std::uint8_t& byte);

}  // namespace console
