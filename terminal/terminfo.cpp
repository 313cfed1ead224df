// The terminfo entry of the terminal: loading it, reading its capabilities, filling in their
// parameters and padding them through tputs.
#include "terminal/terminfo.h"

#include <term.h>
#include <termcap.h>  // ospeed

namespace terminal {

// setupterm reports a missing entry (or a missing terminfo database) without a word to the
// terminal when it is given somewhere to put the error.
bool LoadTerminfo(const char* term, int fd) {
  int error = 0;
  if (setupterm(term, fd, &error) != 0) return false;
  // Padding is due only where the terminal has no flow control of its own and the entry gives
  // the speed from which it needs it; tputs alone pads every delay, so it is told the line has
  // no speed (and sends no pad bytes) elsewhere.
  if (tigetflag("xon") > 0 || tigetnum("pb") <= 0) ospeed = 0;
  return true;
}

void UnloadTerminfo() {
  if (cur_term != nullptr) del_curterm(cur_term);
  cur_term = nullptr;
}

const char* StringCap(const char* name) {
  char* value = tigetstr(name);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): tigetstr's answer for no string capability
  if (value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0') return nullptr;
  return value;
}

bool FlagCap(const char* name) { return tigetflag(name) > 0; }

int NumberCap(const char* name) {
  const int value = tigetnum(name);
  return value < 0 ? -1 : value;
}

std::string Parameters(const char* cap, int first, int second) {
  if (cap == nullptr) return {};
  const char* filled = tiparm(cap, first, second);
  return filled == nullptr ? std::string() : std::string(filled);
}

namespace {
std::string* Collected = nullptr;  // where CollectByte puts what tputs sends

// tputs's output function: the byte goes into Collected.
int CollectByte(int byte) {
  Collected->push_back(static_cast<char>(byte));
  return byte;
}

int Counted = 0;  // what CountByte has counted
bool FeedsCountTwice = false;

// tputs's output function for PaddedLength.
int CountByte(int byte) {
  Counted += byte == '\n' && FeedsCountTwice ? 2 : 1;
  return byte;
}
}  // namespace

// The text of a plain capability with its parameters filled in, as tiparm makes it, into `out`
// (its length in `length`): literal bytes, %%, %i, %p1 to %p9, %d, %c, %{n}, %'c', %+ and %-, and
// no padding, which tputs would work on. False for any other: tiparm then does it, at the cost
// of parsing the string each time, which is most of a motion's price the first time it is asked.
bool FillPlain(const char* cap, int first, int second, char (&out)[64], int& length) {
  int params[9] = {first, second};
  int stack[8];
  int depth = 0;
  length = 0;
  auto put = [&](char c) {
    if (length == static_cast<int>(sizeof out)) return false;
    out[length++] = c;
    return true;
  };
  auto pop = [&](int& value) {
    if (depth == 0) return false;
    value = stack[--depth];
    return true;
  };
  auto push = [&](int value) {
    if (depth == 8) return false;
    stack[depth++] = value;
    return true;
  };
  for (const char* c = cap; *c != '\0'; ++c) {
    if (*c == '$' && c[1] == '<') return false;
    if (*c != '%') {
      if (!put(*c)) return false;
      continue;
    }
    int a = 0, b = 0;
    switch (*++c) {
      case '%':
        if (!put('%')) return false;
        break;
      case 'i':
        ++params[0];
        ++params[1];
        break;
      case 'p':
        if (c[1] < '1' || c[1] > '9' || !push(params[*++c - '1'])) return false;
        break;
      case 'd': {
        if (!pop(a)) return false;
        const std::string digits = std::to_string(a);
        for (char d : digits) {
          if (!put(d)) return false;
        }
        break;
      }
      case 'c':
        if (!pop(a) || a <= 0 || a > 255 || !put(static_cast<char>(a))) return false;
        break;
      case '{': {
        int value = 0;
        for (++c; *c >= '0' && *c <= '9'; ++c) value = value * 10 + (*c - '0');
        if (*c != '}' || !push(value)) return false;
        break;
      }
      case '\'':
        if (c[1] == '\0' || c[2] != '\'' || !push(static_cast<unsigned char>(c[1]))) return false;
        c += 2;
        break;
      case '+':
      case '-':
        if (!pop(b) || !pop(a) || !push(*c == '+' ? a + b : a - b)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

int PaddedLength(const char* cap, bool filled, int first, int second, bool feedsTwice) {
  if (cap == nullptr) return 0;
  char plain[64];
  int length = 0;
  if (filled && FillPlain(cap, first, second, plain, length)) {
    int price = length;
    for (int k = 0; k < length && feedsTwice; ++k) price += plain[k] == '\n' ? 1 : 0;
    return price;
  }
  const char* text = filled ? tiparm(cap, first, second) : cap;
  if (text == nullptr || *text == '\0') return 0;
  Counted = 0;
  FeedsCountTwice = feedsTwice;
  tputs(text, 1, CountByte);
  return Counted;
}

void AppendPadded(std::string& out, std::string_view value, int affected) {
  if (value.empty()) return;
  const std::string text(value);
  Collected = &out;
  tputs(text.c_str(), affected, CollectByte);
  Collected = nullptr;
}

}  // namespace terminal
