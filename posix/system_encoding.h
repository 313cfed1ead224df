// The system's encoding of text, as the locale of the environment names it for characters
// (LC_ALL, LC_CTYPE, LANG): what names, the system's words, a stream's bytes and the keys typed at
// a terminal are written in.
#pragma once

#include "console/outside_text.h"

namespace posix {

// The encoding of `codeset` as nl_langinfo names it ("UTF-8", "ISO-8859-15", "KOI8-R"): UTF-8, or
// a single-byte set's table read through iconv. Plain ASCII for a set that iconv does not know,
// and for one that takes several bytes a character other than UTF-8 (those bytes are '?').
console::OutsideEncoding EncodingOfCodeset(const char* codeset);

// The encoding of the environment's locale, read once; plain ASCII where none is set or the one
// named is not installed, as the C library then has it.
const console::OutsideEncoding& SystemEncoding();

}  // namespace posix
