// The terminal's constant profile: the capabilities loaded once into their table, the glyphs, the
// palette and pens, and the capabilities' texts as sent, remembered.
#include "terminal/terminal_profile.h"

#include <cwchar>
#include <initializer_list>
#include <unordered_map>

#include "console/cp437.h"
#include "terminal/terminfo.h"

namespace terminal {

using console::Columns;
using console::Cp437Glyph;
using console::Cp437StandIn;
using console::EncodedGlyph;
using console::OutsideEncoding;
using console::Rows;

// clang-format off
const std::array<const char*, CapCount> CapNames = {
    "cup", "home", "hpa", "vpa", "cr", "cub1", "cuf1", "cub", "cuf", "cuu1", "cud1", "cuu", "cud",
    "ind", "indn", "ri", "rin", "csr", "il1", "il", "dl1", "dl",
    "el", "ech", "rep", "clear", "ed",
    "sgr0", "op", "setaf", "setab", "setf", "setb", "bold", "blink", "rev",
    "civis", "cnorm", "rmam", "smam", "ich1", "ich",
    "smcup", "rmcup", "sc", "rc", "bel", "flash",
};
// clang-format on

Palette ChoosePalette(int colors, int pairs) {
  // Pair 0 is the terminal's default colours: 63 pairs to define and the default one show the 64
  // combinations of eight colours.
  if (colors >= 16 && pairs >= 16 * 8 + 1) return Palette{16};
  if (colors >= 8 && pairs >= 8 * 8) return Palette{8};
  return Palette{0};
}

int TerminalColor(int pcColor) {
  // PC: black, blue, green, cyan, red, magenta, brown, light grey.
  static constexpr int Map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return Map[pcColor & 7];
}

Style StyleOf(std::uint8_t attribute, const Palette& palette) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  Style style;
  style.Blink = (attribute & 0x80) != 0;
  if (palette.Foregrounds == 0) {
    style.Bold = (fg & 8) != 0;
    style.Reverse = bg != 0;
    return style;
  }
  style.Background = TerminalColor(bg);
  if (palette.Foregrounds == 16) {
    style.Foreground = TerminalColor(fg) + (fg & 8);
    return style;
  }
  style.Foreground = TerminalColor(fg);
  style.Bold = (fg & 8) != 0;
  return style;
}

namespace {
// The capabilities' texts as sent, by capability and parameters: working out the same few
// motions and colours again and again through tparm and tputs costs far more than looking them
// up. Emptied whenever a profile is loaded (on the entry then loaded, whose padding they carry).
struct SentKey {
  const char* Text;
  int Count, First, Second;
  bool operator==(const SentKey&) const = default;
};
struct SentKeyHash {
  std::size_t operator()(const SentKey& k) const {
    std::size_t h = std::hash<const void*>()(k.Text);
    for (int v : {k.Count, k.First, k.Second})
      h = (h ^ static_cast<std::size_t>(v + 1)) * 0x100000001B3ull;
    return h;
  }
};
std::unordered_map<SentKey, std::string, SentKeyHash> Sent;

// `cap` with parameters filled in (`count` of them), padded, from Sent where it is there.
const std::string& SentText(const char* cap, int count, int first, int second) {
  const SentKey key{cap, count, first, second};
  auto found = Sent.find(key);
  if (found != Sent.end()) return found->second;
  std::string out;
  AppendPadded(out, count == 0 ? std::string(cap) : Parameters(cap, first, second));
  return Sent.emplace(key, std::move(out)).first->second;
}

// The bytes that show the glyph of `byte`: the glyph in the terminal's encoding where it has it
// (in UTF-8 only where the C library knows it to take one column), else its ASCII stand-in.
std::string GlyphAsSent(const OutsideEncoding& encoding, std::uint8_t byte) {
  const char32_t glyph = Cp437Glyph(byte);
  const bool fits = !encoding.Utf8 || wcwidth(static_cast<wchar_t>(glyph)) == 1;
  const std::string sent = fits ? EncodedGlyph(encoding, glyph) : std::string();
  return sent.empty() ? std::string(1, Cp437StandIn(byte)) : sent;
}
}  // namespace

std::string Padded(const char* cap) {
  if (cap == nullptr) return {};
  return SentText(cap, 0, 0, 0);
}

std::string Filled(const char* cap, int first, int second) {
  if (cap == nullptr) return {};
  return SentText(cap, 2, first, second);
}

namespace {
// Each capability's place among OneParameterCaps, -1 where it is not one of them.
struct Slots {
  std::array<std::int8_t, CapCount> Of{};
  constexpr Slots() {
    for (auto& slot : Of) slot = -1;
    for (std::size_t k = 0; k < OneParameterCaps.size(); ++k)
      Of[static_cast<std::size_t>(OneParameterCaps[k])] = static_cast<std::int8_t>(k);
  }
  constexpr int operator[](Cap cap) const { return Of[static_cast<std::size_t>(cap)]; }
};
constexpr Slots OneParameterSlot;
}  // namespace

int Price(const TerminalProfile& p, Cap cap, int first, int second) {
  const char* text = p[cap];
  if (text == nullptr) return 0;
  std::uint16_t* kept = nullptr;
  if (cap == Cap::Cup) {
    if (first >= 0 && first < Rows && second >= 0 && second < Columns)
      kept = &p.Cache.Cup[first][second];
  } else if (cap == Cap::Csr) {
    if (first >= 0 && first < Rows && second >= 0 && second < Rows)
      kept = &p.Cache.Csr[first][second];
  } else if (cap == Cap::Rep) {
    if (first >= 0 && first < 128 && second >= 0 && second <= Columns)
      kept = &p.Cache.Rep[first][second];
  } else if (second == 0 && first >= 0 && first < 128 && OneParameterSlot[cap] >= 0) {
    kept = &p.Cache.One[static_cast<std::size_t>(OneParameterSlot[cap])][first];
  }
  if (kept != nullptr && *kept != 0) return *kept - 1;
  const int price = PaddedLength(text, true, first, second, p.LineFeedReturns);
  if (kept != nullptr) *kept = static_cast<std::uint16_t>(price + 1);
  return price;
}

void LoadProfile(TerminalProfile& p, const OutsideEncoding& encoding, bool lineFeedReturns) {
  Sent.clear();
  for (std::size_t k = 0; k < CapCount; ++k) p.Strings[k] = StringCap(CapNames[k]);
  p.AutoMargins = FlagCap("am");
  p.EatsNewline = FlagCap("xenl");
  p.BackColorErase = FlagCap("bce");
  p.LineFeedReturns = lineFeedReturns;

  const bool colourStrings = (p[Cap::Setaf] && p[Cap::Setab]) || (p[Cap::Setf] && p[Cap::Setb]);
  p.Colors = colourStrings ? ChoosePalette(NumberCap("colors"), NumberCap("pairs")) : Palette{};
  for (int a = 0; a < 256; ++a) {
    const Style style = StyleOf(static_cast<std::uint8_t>(a), p.Colors);
    Pen& pen = p.Pens[a];
    pen.Foreground = static_cast<std::int8_t>(style.Foreground);
    pen.Background = static_cast<std::int8_t>(style.Background);
    pen.Bold = style.Bold && p[Cap::Bold];
    pen.Blink = style.Blink && p[Cap::Blink];
    pen.Reverse = style.Reverse && p[Cap::Rev];
  }
  // Bytes with the same glyph as sent share the first one's number: found through the glyph's
  // text packed into a number (at most three bytes: a glyph below U+10000 in UTF-8), in a small open table.
  std::array<std::uint32_t, 512> seenText{};
  std::array<std::uint8_t, 512> seenByte{};
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::string& text = p.GlyphBytes[b];
    text = GlyphAsSent(encoding, byte);
    std::uint32_t packed = 0;
    for (char c : text) packed = packed << 8 | static_cast<unsigned char>(c);
    std::size_t slot = (packed * 2654435761u) >> 23;
    while (seenText[slot] != 0 && seenText[slot] != packed) slot = (slot + 1) % seenText.size();
    if (seenText[slot] == 0) {
      seenText[slot] = packed;
      seenByte[slot] = byte;
    }
    p.GlyphId[b] = seenByte[slot];
    p.GlyphSize[b] = static_cast<std::uint8_t>(text.size());
    p.Blank[b] = text == " " || text == "\u00A0";
  }
  // The capabilities sent without parameters: all but those with one and cup, csr, rep and ich.
  p.Prices.fill(0);
  for (std::size_t k = 0; k < CapCount; ++k) {
    p.Texts[k].clear();
    const Cap cap = static_cast<Cap>(k);
    const bool filled = cap == Cap::Cup || cap == Cap::Csr || cap == Cap::Rep || cap == Cap::Ich ||
                        OneParameterSlot[cap] >= 0;
    if (filled || p.Strings[k] == nullptr) continue;
    p.Texts[k] = Padded(p.Strings[k]);
    p.Prices[k] =
        static_cast<std::uint16_t>(PaddedLength(p.Strings[k], false, 0, 0, p.LineFeedReturns));
  }
  EmptyPriceCache(p.Cache);
}

// In place: the cache is larger than a stack frame should hold.
void EmptyPriceCache(PriceCache& cache) {
  for (auto& row : cache.One) row.fill(0);
  cache.Motions.fill(0);
  for (auto& row : cache.Cup) row.fill(0);
  for (auto& row : cache.Csr) row.fill(0);
  for (auto& row : cache.Rep) row.fill(0);
  for (auto& row : cache.ScrollLeast) row.fill(0);
}

}  // namespace terminal
