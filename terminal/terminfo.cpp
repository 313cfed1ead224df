// The terminfo entry of the terminal: loading it, reading its capabilities, filling in their
// parameters and padding them through tputs.
#include "terminal/terminfo.h"

#include <term.h>
#include <termcap.h>  // ospeed

namespace console::terminal {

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

int PaddedLength(const char* cap, bool filled, int first, int second, bool feedsTwice) {
  if (cap == nullptr) return 0;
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

}  // namespace console::terminal
