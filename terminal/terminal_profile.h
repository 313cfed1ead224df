// The terminal's constant profile, worked out once from its terminfo entry: the capabilities the
// frame writer uses (a table indexed by `Cap`), the glyphs as sent, the PC colours on the
// terminal's (the palette and each attribute's pen), the tty's line feed, and what the line
// carries for each capability (its price). Nothing here changes while frames are written (the
// prices of filled-in capabilities are worked out once each, when first asked); what the terminal
// shows is the frame writer's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/outside_text.h"

namespace terminal {

// How the PC's 16 colours are put on the terminal, chosen once from its terminfo entry. The
// colour pairs the entry counts bound what it shows at once: 16 x 8 for sixteen foregrounds,
// 8 x 8 (the default pair among them) for eight.
struct Palette {
  int Foregrounds = 0;  // 16 (bright colours are colours 8-15), 8 (bright is bold), 0 (none)
};

// The palette for a terminal with `colors` colours and `pairs` colour pairs.
Palette ChoosePalette(int colors, int pairs);

// The terminal's colour number (red = 1, blue = 4) for PC colour 0-7 (blue = 1, red = 4).
int TerminalColor(int pcColor);

// How one attribute byte is drawn: the terminal's colours and the video attributes beside them.
struct Style {
  int Foreground = -1;  // terminal colours; -1 without colours
  int Background = -1;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;  // without colours: a background other than black
};

Style StyleOf(std::uint8_t attribute, const Palette& palette);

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

// The string capabilities the writer and the device use, by terminfo name in CapNames.
// clang-format off
enum class Cap : std::uint8_t {
  Cup, Home, Hpa, Vpa, Cr, Cub1, Cuf1, Cub, Cuf, Cuu1, Cud1, Cuu, Cud,
  Ind, Indn, Ri, Rin, Csr, Il1, Il, Dl1, Dl,
  El, Ech, Rep, Clear, Ed,
  Sgr0, Op, Setaf, Setab, Setf, Setb, Bold, Blink, Rev,
  Civis, Cnorm, Rmam, Smam, Ich1, Ich,
  Smcup, Rmcup, Sc, Rc, Bel, Flash,
  Count
};
// clang-format on
constexpr std::size_t CapCount = static_cast<std::size_t>(Cap::Count);
extern const std::array<const char*, CapCount> CapNames;

// The capabilities with one parameter whose prices are kept in a table, and how many there are.
constexpr std::array<Cap, 15> OneParameterCaps = {
    Cap::Hpa, Cap::Vpa, Cap::Cub, Cap::Cuf,   Cap::Cuu,   Cap::Cud,  Cap::Indn, Cap::Rin,
    Cap::Il,  Cap::Dl,  Cap::Ech, Cap::Setaf, Cap::Setab, Cap::Setf, Cap::Setb};

// The motions' prices remembered: a table of 2^MotionCacheBits motions by where from and to.
constexpr int MotionCacheBits = 12;

// The prices of filled-in capabilities within the screen's size, each worked out the first time
// it is asked (0 not yet, else the price and one), and of the motions last asked.
struct PriceCache {
  std::array<std::array<std::uint16_t, 128>, OneParameterCaps.size()> One{};  // parameter
  // Each motion kept with its price in one number: where from and to in the low 23 bits, the
  // price above them (0: none kept there).
  std::array<std::uint32_t, 1 << MotionCacheBits> Motions{};
  std::array<std::array<std::uint16_t, console::Columns>, console::Rows> Cup{};  // row, column
  std::array<std::array<std::uint16_t, console::Rows>, console::Rows> Csr{};     // top, bottom
  std::array<std::array<std::uint16_t, console::Columns + 1>, 128> Rep{};  // glyph byte, count
  // The least a scroll by a count of rows sends, up and down, whatever the band (0 not yet, else
  // the price and one; 0xFFFF where the entry cannot scroll so).
  std::array<std::array<std::uint16_t, console::Rows>, 2> ScrollLeast{};
};

struct TerminalProfile {
  std::array<const char*, CapCount> Strings{};  // nullptr where the entry has none
  bool AutoMargins = false;                     // am: writing the last column wraps
  bool EatsNewline = false;                     // xenl: ... but only at the next glyph
  bool BackColorErase = false;   // bce: erasing and scrolling fill with the current background
  bool LineFeedReturns = false;  // the tty sends LF as CR LF (OPOST and ONLCR)
  Palette Colors;
  std::array<std::string, 256> GlyphBytes;       // each byte's glyph as sent
  std::array<std::uint8_t, 256> GlyphId{};       // the first byte with the same glyph
  std::array<bool, 256> Blank{};                 // the glyph shows no ink, only the background
  std::array<Pen, 256> Pens;                     // each attribute's pen
  std::array<std::uint8_t, 256> GlyphSize{};     // each byte's glyph's length as sent
  std::array<std::string, CapCount> Texts;       // the capabilities without parameters, as sent
  std::array<std::uint16_t, CapCount> Prices{};  // and what the line carries for them (0: none)
  mutable PriceCache Cache;                      // those with parameters, once asked

  const char* operator[](Cap cap) const { return Strings[static_cast<std::size_t>(cap)]; }
};

// What the line carries for `cap` without parameters, padded (a line feed that the tty sends as
// CR LF counts two); 0 where the entry has none.
inline int Price(const TerminalProfile& profile, Cap cap) {
  return profile.Prices[static_cast<std::size_t>(cap)];
}
// ... for `cap` with its parameters filled in (as Filled sends it); 0 where the entry has none.
int Price(const TerminalProfile& profile, Cap cap, int first, int second = 0);

// The profile of the loaded terminfo entry: glyphs in the terminal's encoding (UTF-8, or a
// single-byte set for the glyphs it has) or ASCII stand-ins, colours as the entry offers them.
void LoadProfile(TerminalProfile& profile, const console::OutsideEncoding& encoding,
                 bool lineFeedReturns);
// Every price kept in `cache` dropped: each is worked out again when next asked.
void EmptyPriceCache(PriceCache& cache);

// The bytes of `cap` (no parameters), padded; empty for nullptr. Remembered until the next
// profile is loaded, as are the filled-in ones.
std::string Padded(const char* cap);
// `cap` with parameters filled in, padded; empty for nullptr.
std::string Filled(const char* cap, int first, int second = 0);

}  // namespace terminal
