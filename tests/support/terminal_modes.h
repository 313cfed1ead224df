// Two sets of a terminal's modes compared field by field, for the tests that find the modes given
// back as they were: a byte comparison of the records would take in their padding too.
#pragma once

#include <termios.h>

#include <algorithm>
#include <iterator>

namespace testsupport {

// True when two sets of terminal modes agree in every flag, every control character and both
// speeds.
inline bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace testsupport
