// Outside text and the PC's glyphs: whole texts from UTF-8, a single-byte set and plain ASCII as
// the PC's bytes, a character at a time as keys come, and the PC's bytes written back out.
#include "console/outside_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

const OutsideEncoding Utf8{.Utf8 = true};
const OutsideEncoding Ascii{};

// ISO 8859-1: every byte is the character of its own number.
OutsideEncoding Latin1() {
  OutsideEncoding e;
  for (std::size_t b = 0; b < e.Upper.size(); ++b) e.Upper[b] = static_cast<char32_t>(0x80 + b);
  return e;
}

// A few bytes of ISO 8859-7: capital omega, small pi and capital alpha, which the PC lacks.
OutsideEncoding SomeGreek() {
  OutsideEncoding e;
  e.Upper[0xD9 - 0x80] = U'Ω';
  e.Upper[0xF0 - 0x80] = U'π';
  e.Upper[0xC1 - 0x80] = U'Α';
  return e;
}

// The bytes as hexadecimal pairs, so that a failing row shows what came.
std::string Hex(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X ", static_cast<unsigned char>(c));
    out += pair;
  }
  return out;
}

TEST(OutsideText, TextsBecomeThePcsBytesAndQuestionMarksWhereThePcHasNoGlyph) {
  const OutsideEncoding latin1 = Latin1(), greek = SomeGreek();
  struct Case {
    const char* Name;
    const OutsideEncoding& Encoding;
    std::string Outside;
    std::string Pc;
  };
  const std::vector<Case> cases = {
      {"UTF-8 letters the PC has", Utf8, "wé_ñ_Ç", "w\x82_\xa4_\x80"},
      {"UTF-8 Greek, box drawing and blocks", Utf8, "Ωπ│╔█░", "\xea\xe3\xb3\xc9\xdb\xb0"},
      {"UTF-8 letters the PC lacks, one '?' each", Utf8, "日本€Ā", "????"},
      {"a character past the BMP", Utf8, "x😀y", "x?y"},
      {"control characters must not move or colour", Utf8, "a\nb\x1b[1mc\x7f\t\r\b\a",
       "a?b?[1mc?????"},
      {"a C1 control", Utf8, "\xc2\x85", "?"},
      {"a character cut off at the end", Utf8, "ab\xe6\x97", "ab?"},
      {"a lead byte before an ASCII byte", Utf8, "\xc3(", "?("},
      {"an overlong slash", Utf8, "\xc0\xaf", "??"},
      {"a surrogate", Utf8, "\xed\xa0\x80", "???"},
      {"past U+10FFFF", Utf8, "\xf4\x90\x80\x80", "????"},
      {"a stray continuation byte and FFh", Utf8, "\x80\xff", "??"},
      {"Latin-1 letters", latin1, "w\xe9_\xf1_\xe0", "w\x82_\xa4_\x85"},
      {"Latin-1 letters the PC lacks and its no-break space", latin1, "\xc0\xc3\xa0", "??\xff"},
      {"Latin-1's C1 controls", latin1, "\x85\x9b", "??"},
      {"Greek where the PC has it", greek, "\xd9\xf0\xc1", "\xea\xe3?"},
      {"a byte the set leaves out", greek, "\xb0", "?"},
      {"no language set: ASCII alone", Ascii, "w\xc3\xa9 ok", "w?? ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(PcText(c.Encoding, c.Outside)), Hex(c.Pc)) << c.Name;
  }
}

TEST(OutsideText, ThePcsBytesGoOutAsTheEncodingWritesThem) {
  const OutsideEncoding latin1 = Latin1(), greek = SomeGreek();
  struct Case {
    const char* Name;
    const OutsideEncoding& Encoding;
    std::string Pc;
    std::string Outside;
  };
  const std::vector<Case> cases = {
      {"UTF-8", Utf8, "w\x82_\xa4", "wé_ñ"},
      {"UTF-8 box drawing", Utf8, "\xb3\xc9\xdb\xff", "│╔█\u00a0"},
      {"ASCII and control bytes as they are", Utf8, "a\r\n\a\b\x01", "a\r\n\a\b\x01"},
      {"Latin-1", latin1, "w\x82_\xa4\xff", "w\xe9_\xf1\xa0"},
      {"Latin-1 has no box drawing: the stand-ins", latin1, "\xb3\xc9\xdb", "|+#"},
      {"Greek", greek, "\xea\xe3", "\xd9\xf0"},
      {"ASCII: the stand-ins", Ascii, "w\x82\xc9", "we+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(OutsideText(c.Encoding, c.Pc)), Hex(c.Outside)) << c.Name;
  }
}

// Every glyph of the PC that an encoding has comes back as its own byte.
TEST(OutsideText, EveryGlyphAnEncodingHasComesBackAsItsByte) {
  const OutsideEncoding latin1 = Latin1();
  int latin1Glyphs = 0;
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string pc(1, static_cast<char>(b));
    EXPECT_EQ(Hex(PcText(Utf8, OutsideText(Utf8, pc))), Hex(pc));
    const std::string out = OutsideText(latin1, pc);
    if (static_cast<unsigned char>(out[0]) < 0x80) continue;  // a stand-in
    ++latin1Glyphs;
    EXPECT_EQ(Hex(PcText(latin1, out)), Hex(pc));
  }
  EXPECT_EQ(latin1Glyphs, 53) << "the PC glyphs that ISO 8859-1 holds";
}

// As keys come: a character whose bytes have not all come yet waits for them; one cut off by the
// end is a '?' for its first byte, and the bytes after it are read anew.
TEST(OutsideText, ACharacterAtTheFrontWaitsForItsBytes) {
  const OutsideEncoding latin1 = Latin1();
  struct Case {
    const char* Name;
    const OutsideEncoding& Encoding;
    std::string Bytes;
    bool Final;
    std::uint8_t Pc;
    std::size_t Length;
  };
  const std::vector<Case> cases = {
      {"ASCII", Utf8, "ab", false, 'a', 1},
      {"a control byte is a key", Utf8, "\x1b[", false, 0x1b, 1},
      {"é whole", Utf8, "\xc3\xa9x", false, 0x82, 2},
      {"é's first byte", Utf8, "\xc3", false, '?', 0},
      {"two bytes of three", Utf8, "\xe6\x97", false, '?', 0},
      {"three of three, no glyph", Utf8, "\xe6\x97\xa5", false, '?', 3},
      {"cut off by the end", Utf8, "\xe6\x97", true, '?', 2},
      {"no character", Utf8, "\xc3\x0d", false, '?', 1},
      {"Latin-1", latin1, "\xe9", false, 0x82, 1},
      {"ASCII alone", Ascii, "\xc3\xa9", false, '?', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const OutsideChar got = DecodeFront(
        c.Encoding, reinterpret_cast<const std::uint8_t*>(c.Bytes.data()), c.Bytes.size(), c.Final);
    EXPECT_EQ(got.Length, c.Length);
    if (c.Length > 0) {
      EXPECT_EQ(got.Pc, c.Pc);
    }
  }
}

}  // namespace
}  // namespace console
