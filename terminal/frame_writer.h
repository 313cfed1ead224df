// The frame writer: what the terminal shows (cells, cursor, the attributes last sent) and the
// bytes that bring it to the next frame, found from terminfo's capabilities alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "terminal/terminal_device.h"

namespace console::terminal {

// The video attributes and colours of one cell as the terminal is told them. Colours are the
// terminal's numbers; -1 is the terminal's default colour.
struct Pen {
  std::int8_t Foreground = -1;
  std::int8_t Background = -1;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
  bool operator==(const Pen&) const = default;
};

// One cell as the terminal shows it.
struct ShownCell {
  bool Known = false;        // false: the terminal may show anything there
  std::uint8_t Glyph = ' ';  // the first byte of the PC's set drawn with this cell's glyph
  Pen Look;
};

// The capabilities the writer uses, from the loaded terminfo entry; nullptr where it has none.
struct Capabilities {
  const char *Cup = nullptr, *Home = nullptr, *Hpa = nullptr, *Vpa = nullptr, *Cr = nullptr;
  const char *Cub1 = nullptr, *Cuf1 = nullptr, *Cub = nullptr, *Cuf = nullptr, *Cuu1 = nullptr,
             *Cud1 = nullptr;
  const char *Cuu = nullptr, *Cud = nullptr;
  const char *Ind = nullptr, *Indn = nullptr, *Ri = nullptr, *Rin = nullptr, *Csr = nullptr;
  const char *Il1 = nullptr, *Il = nullptr, *Dl1 = nullptr, *Dl = nullptr;
  const char *El = nullptr, *Ech = nullptr, *Rep = nullptr, *Clear = nullptr, *Ed = nullptr;
  const char *Sgr0 = nullptr, *Setaf = nullptr, *Setab = nullptr, *Setf = nullptr, *Setb = nullptr;
  const char *Bold = nullptr, *Blink = nullptr, *Rev = nullptr;
  const char *Civis = nullptr, *Cnorm = nullptr, *Rmam = nullptr, *Smam = nullptr, *Ich1 = nullptr,
             *Ich = nullptr;
  bool AutoMargins = false;     // am: writing the last column wraps
  bool EatsNewline = false;     // xenl: ... but only at the next glyph
  bool BackColorErase = false;  // bce: erasing and scrolling fill with the current background
};

struct FrameWriter {
  Capabilities Caps;
  Palette Colors;
  bool LineFeedReturns = false;             // the tty sends LF as CR LF (OPOST and ONLCR)
  std::array<std::string, 256> GlyphBytes;  // each byte's glyph as sent
  std::array<std::uint8_t, 256> GlyphId{};  // the first byte with the same glyph
  std::array<bool, 256> Blank{};            // the glyph shows no ink, only the background
  std::array<Pen, 256> Pens;                // each attribute's pen
  int Lines = Rows, Cols = Columns;         // the terminal's size

  // What the terminal shows now.
  std::array<std::array<ShownCell, Columns>, Rows> Shown{};
  bool PenKnown = false;
  Pen Current;
  int CursorRow = -1, CursorColumn = -1;  // -1: not known
  int CursorVisible = -1;                 // 1 shown, 0 hidden, -1 not known
  bool Cleared = false;                   // the screen was cleared since it was last forgotten
};

// Sets `writer` up from the loaded terminfo entry: glyphs in UTF-8 or ASCII stand-ins, colours
// as the entry offers them. The terminal is taken to show anything.
void SetUpWriter(FrameWriter& writer, bool utf8, bool lineFeedReturns);

// The terminal may show anything now (after a stop, a resize): the next frame clears it.
void ForgetShown(FrameWriter& writer);
// The terminal's size changed.
void ResizeWriter(FrameWriter& writer, int lines, int columns);

// The bytes that bring the terminal from what it shows to `screen`; the writer then takes the
// terminal to show `screen`.
std::string WriteFrame(FrameWriter& writer, const Screen& screen);

// The bytes of `cap` (no parameters), padded.
std::string Padded(const char* cap);

}  // namespace console::terminal
