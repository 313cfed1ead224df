// The environment's locale read for its codeset, and a single-byte set's table made through iconv.
#include "posix/system_encoding.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

namespace posix {

using console::OutsideEncoding;

OutsideEncoding EncodingOfCodeset(const char* codeset) {
  OutsideEncoding encoding;
  if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0) {
    encoding.Utf8 = true;
    return encoding;
  }
  const iconv_t convert = iconv_open("UTF-32LE", codeset);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure is this value, as POSIX has it
  if (convert == reinterpret_cast<iconv_t>(-1)) return encoding;
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    char byte = static_cast<char>(b);
    unsigned char code[4] = {};
    char* in = &byte;
    char* out = reinterpret_cast<char*>(code);
    std::size_t inLeft = 1, outLeft = sizeof code;
    iconv(convert, nullptr, nullptr, nullptr, nullptr);
    // A byte that is no character, or only the start of one, stays 0.
    if (iconv(convert, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
        outLeft != 0) {
      continue;
    }
    encoding.Upper[b - 0x80] =
        static_cast<char32_t>(code[0]) | static_cast<char32_t>(code[1]) << 8 |
        static_cast<char32_t>(code[2]) << 16 | static_cast<char32_t>(code[3]) << 24;
  }
  iconv_close(convert);
  return encoding;
}

const OutsideEncoding& SystemEncoding() {
  static const OutsideEncoding encoding = [] {
    const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return OutsideEncoding{};
    const OutsideEncoding found = EncodingOfCodeset(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return found;
  }();
  return encoding;
}

}  // namespace posix
