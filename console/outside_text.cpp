// Outside text to the PC's bytes and back: UTF-8 read and written by its rules, a single-byte
// set through its table, and the glyph table of code page 437 between them.
#include "console/outside_text.h"

#include "console/cp437.h"

namespace console {

// The first continuation byte's range rules out overlong forms, surrogates and values past
// U+10FFFF.
Utf8Char Utf8Front(const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return Utf8Char{lead, 1};
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead == 0xED) length = 3, high = 0x9F;
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  if (length == 0) return {};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= count) return Utf8Char{0, 0, true};
    const std::uint8_t next = bytes[k];
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return {};
    code = (code << 6) | (next & 0x3F);
  }
  return Utf8Char{code, length};
}

namespace {

// `code` appended in UTF-8.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The character of the front bytes in `encoding`, with no regard to the PC: false where the bytes
// are no character (with Length 1) or may still become one (Length 0).
bool CharacterAtFront(const OutsideEncoding& encoding, const std::uint8_t* bytes, std::size_t count,
                      bool final, char32_t& code, std::size_t& length) {
  if (bytes[0] < 0x80 || !encoding.Utf8) {
    code = bytes[0] < 0x80 ? bytes[0] : encoding.Upper[bytes[0] - 0x80];
    length = 1;
    return code != 0 || bytes[0] == 0;
  }
  const Utf8Char c = Utf8Front(bytes, count);
  code = c.Code;
  // A character cut off by the end is one '?': its bytes so far are all of the one character.
  if (c.Partial) {
    length = final ? count : 0;
  } else {
    length = c.Length == 0 ? 1 : c.Length;
  }
  return c.Length > 0;
}

}  // namespace

OutsideChar DecodeFront(const OutsideEncoding& encoding, const std::uint8_t* bytes,
                        std::size_t count, bool final) {
  char32_t code = 0;
  std::size_t length = 0;
  if (!CharacterAtFront(encoding, bytes, count, final, code, length))
    return OutsideChar{'?', length};
  // The bytes 00h-7Fh are the keys and the text's own control bytes: as they are.
  if (code < 0x80) return OutsideChar{static_cast<std::uint8_t>(code), length};
  return OutsideChar{PcByteOfCharacter(code), length};
}

std::uint8_t PcByteOfCharacter(char32_t code) {
  if (code < 0x20 || code == 0x7F) return '?';
  std::uint8_t byte = '?';
  // 80h-9Fh are the C1 controls, which no glyph stands for.
  return Cp437Byte(code, byte) ? byte : '?';
}

std::string PcText(const OutsideEncoding& encoding, std::string_view outside) {
  std::string pc;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(outside.data());
  std::size_t at = 0;
  while (at < outside.size()) {
    char32_t code = 0;
    std::size_t length = 0;
    const bool known =
        CharacterAtFront(encoding, bytes + at, outside.size() - at, true, code, length);
    pc += static_cast<char>(known ? PcByteOfCharacter(code) : '?');
    at += length;
  }
  return pc;
}

std::string EncodedGlyph(const OutsideEncoding& encoding, char32_t code) {
  std::string bytes;
  if (code < 0x80) {
    bytes += static_cast<char>(code);
  } else if (encoding.Utf8) {
    AppendUtf8(bytes, code);
  } else {
    for (std::size_t b = 0; b < encoding.Upper.size(); ++b) {
      if (encoding.Upper[b] == code) {
        bytes += static_cast<char>(0x80 + b);
        break;
      }
    }
  }
  return bytes;
}

std::string OutsideText(const OutsideEncoding& encoding, std::string_view pc) {
  std::string out;
  out.reserve(pc.size());
  for (const char c : pc) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    const std::string glyph = EncodedGlyph(encoding, Cp437Glyph(byte));
    out += glyph.empty() ? std::string(1, Cp437StandIn(byte)) : glyph;
  }
  return out;
}

}  // namespace console
