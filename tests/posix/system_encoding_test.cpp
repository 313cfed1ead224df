// The system's encoding read from a character set's name: UTF-8 by name, a single-byte set's
// table through iconv, and plain ASCII for a set of several bytes a character or one not known.
#include "posix/system_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace posix {
namespace {

using console::OutsideEncoding;
using console::PcText;

TEST(SystemEncoding, ASetsTableIsItsCharacters) {
  struct Case {
    const char* Codeset;
    std::uint8_t Byte;
    char32_t Character;  // 0: the byte is no character of the set
  };
  const std::vector<Case> cases = {
      {"ISO-8859-1", 0xE9, U'é'}, {"ISO-8859-1", 0x85, 0x85},  {"ISO-8859-15", 0xA4, U'€'},
      {"ISO-8859-7", 0xD9, U'Ω'}, {"ISO-8859-7", 0xF0, U'π'},  {"ISO-8859-7", 0xD2, 0},
      {"KOI8-R", 0xC1, U'а'},     {"KOI8-R", 0x9A, U'\u00A0'}, {"CP1252", 0x80, U'€'},
      {"CP1252", 0x81, 0},        {"ANSI_X3.4-1968", 0xE9, 0}, {"no-such-set", 0xE9, 0},
      {"EUC-JP", 0xA4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Codeset) + " " + std::to_string(c.Byte));
    const OutsideEncoding encoding = EncodingOfCodeset(c.Codeset);
    EXPECT_FALSE(encoding.Utf8);
    EXPECT_EQ(static_cast<unsigned long>(encoding.Upper[c.Byte - 0x80]),
              static_cast<unsigned long>(c.Character));
  }
  EXPECT_TRUE(EncodingOfCodeset("UTF-8").Utf8);
  EXPECT_TRUE(EncodingOfCodeset("utf8").Utf8);
}

// A name in Latin-1 comes in as the PC's glyphs through the table made for the set.
TEST(SystemEncoding, ALatin1NameBecomesThePcsBytes) {
  EXPECT_EQ(PcText(EncodingOfCodeset("ISO-8859-1"), "caf\xe9 \xa3\xc3"), "caf\x82 \x9c?");
}

}  // namespace
}  // namespace posix
