// The terminal's colour tables: PC colours on the terminal's colour numbers, within its pairs.
#include <gtest/gtest.h>

#include <set>

#include "terminal/terminal_profile.h"

namespace terminal {
namespace {

TEST(TerminalColors, PaletteFollowsWhatTheTerminalOffers) {
  const struct {
    int Colors, Pairs, Foregrounds;
  } cases[] = {
      {256, 65536, 16},               // xterm-256color, tmux-256color
      {16, 256, 16},    {16, 64, 8},  // 16 colours but too few pairs for 16 x 8
      {8, 64, 8},  // screen, linux, xterm: 63 pairs to define and the default one
      {8, 256, 8},      {8, 63, 0},  {0, 0, 0}, {-1, -1, 0},
  };
  for (const auto& c : cases) {
    const Palette p = ChoosePalette(c.Colors, c.Pairs);
    EXPECT_EQ(p.Foregrounds, c.Foregrounds) << c.Colors << " colours, " << c.Pairs << " pairs";
  }
}

TEST(TerminalColors, AttributesOnSixteenColours) {
  const Palette p = ChoosePalette(256, 65536);
  const struct {
    std::uint8_t Attribute;
    int Foreground, Background;
    bool Blink;
  } cases[] = {
      {0x4E, 11, 1, false},  // title bar: yellow on red
      {0x02, 2, 0, false},   // banner: green
      {0x01, 4, 0, false},   // scroll fill: blue
      {0x0B, 14, 0, false},  // light cyan
      {0x0C, 9, 0, false},   // light red
      {0x0D, 13, 0, false},  // light magenta
      {0x07, 7, 0, false},   // light grey
      {0x08, 8, 0, false},   // dark grey
      {0x70, 0, 7, false},   // black on light grey
      {0x9F, 15, 4, true},   // blinking white on blue
  };
  for (const auto& c : cases) {
    const Style s = StyleOf(c.Attribute, p);
    EXPECT_EQ(s.Foreground, c.Foreground) << std::hex << int(c.Attribute);
    EXPECT_EQ(s.Background, c.Background) << std::hex << int(c.Attribute);
    EXPECT_EQ(s.Blink, c.Blink) << std::hex << int(c.Attribute);
    EXPECT_FALSE(s.Bold) << std::hex << int(c.Attribute);
  }
}

TEST(TerminalColors, BrightIsBoldOnEightColours) {
  const Palette p = ChoosePalette(8, 64);
  const Style title = StyleOf(0x4E, p);
  EXPECT_EQ(title.Foreground, 3);
  EXPECT_EQ(title.Background, 1);
  EXPECT_TRUE(title.Bold);
  const Style banner = StyleOf(0x02, p);
  EXPECT_EQ(banner.Foreground, 2);
  EXPECT_FALSE(banner.Bold);
}

TEST(TerminalColors, WithoutColoursBoldAndReverse) {
  const Palette p = ChoosePalette(0, 0);
  EXPECT_TRUE(StyleOf(0x4E, p).Bold);
  EXPECT_TRUE(StyleOf(0x4E, p).Reverse);
  EXPECT_FALSE(StyleOf(0x07, p).Reverse);
  EXPECT_TRUE(StyleOf(0x87, p).Blink);
  EXPECT_EQ(StyleOf(0x4E, p).Foreground, -1) << "no colours at all";
  EXPECT_EQ(StyleOf(0x4E, p).Background, -1);
}

// The colour combinations the attributes show at once are as many as the palette's, and no more
// than the colour pairs the terminal counts.
TEST(TerminalColors, CombinationsFitThePairs) {
  const struct { int Colors, Pairs; } terminals[] = {{256, 65536}, {8, 64}, {8, 256}};
  for (const auto& t : terminals) {
    const Palette p = ChoosePalette(t.Colors, t.Pairs);
    std::set<std::pair<int, int>> colours;
    for (int a = 0; a < 256; ++a) {
      const Style s = StyleOf(static_cast<std::uint8_t>(a), p);
      EXPECT_GE(s.Foreground, 0);
      EXPECT_LT(s.Foreground, p.Foregrounds);
      EXPECT_GE(s.Background, 0);
      EXPECT_LT(s.Background, 8);
      colours.insert({s.Foreground, s.Background});
    }
    EXPECT_EQ(colours.size(), static_cast<std::size_t>(p.Foregrounds * 8));
    EXPECT_LE(colours.size(), static_cast<std::size_t>(t.Pairs));
  }
}

}  // namespace
}  // namespace terminal
