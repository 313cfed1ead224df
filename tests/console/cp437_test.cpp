// The way back from a glyph to the PC's byte, which a console that stores characters (not bytes)
// needs to read the operator's screen and the keys typed.
#include <gtest/gtest.h>

#include "console/cp437.h"

namespace console {
namespace {

TEST(Cp437Byte, EveryGlyphLeadsBackToItsByte) {
  for (int b = 1; b < 256; ++b) {
    std::uint8_t back = 0;
    ASSERT_TRUE(Cp437Byte(Cp437Glyph(static_cast<std::uint8_t>(b)), back)) << b;
    EXPECT_EQ(back, b);
  }
  std::uint8_t blank = 0;
  ASSERT_TRUE(Cp437Byte(Cp437Glyph(0x00), blank));
  EXPECT_EQ(blank, 0x20) << "the blank that 00h shows is the space";
}

TEST(Cp437Byte, ControlCodesStandForThemselvesAndForeignGlyphsHaveNoByte) {
  const struct {
    char32_t Glyph;
    bool Known;
    std::uint8_t Byte;
  } cases[] = {{0x0D, true, 0x0D}, {0x1B, true, 0x1B}, {0x7F, true, 0x7F}, {0x263A, true, 0x01},
               {0x2302, true, 0x7F}, {0x00E9, true, 0x82}, {0x00A0, true, 0xFF}, {0x20AC, false, 0},
               {0x00C0, false, 0}, {0x4E2D, false, 0}};
  for (const auto& c : cases) {
    std::uint8_t byte = 0;
    const auto code = static_cast<unsigned long>(c.Glyph);
    EXPECT_EQ(Cp437Byte(c.Glyph, byte), c.Known) << std::hex << code;
    if (c.Known) {
      EXPECT_EQ(byte, c.Byte) << std::hex << code;
    }
  }
}

}  // namespace
}  // namespace console
