// The terminal's terminfo entry, loaded once: its capabilities by name, their parameters filled
// in, and padding turned into bytes. Apart from the rest of the device, since term.h names a macro
// after every capability.
#pragma once

#include <string>
#include <string_view>

namespace terminal {

// Loads the entry of `term` (TERM when nullptr) for the terminal on `fd` and keeps it as the
// current one; false (nothing kept, nothing written to the terminal) when there is no entry.
bool LoadTerminfo(const char* term, int fd);
// Lets the loaded entry go.
void UnloadTerminfo();

// A string capability, or nullptr where the entry has none (or it is empty).
const char* StringCap(const char* name);
bool FlagCap(const char* name);
int NumberCap(const char* name);  // -1 where the entry has none

// `cap` with up to two parameters filled in, padding still in it; empty for nullptr.
std::string Parameters(const char* cap, int first = 0, int second = 0);
// A capability's text as the terminal is to be sent it: through tputs, which turns its padding
// ($<n>) into pad bytes or drops it. Appended to `out`.
void AppendPadded(std::string& out, std::string_view value, int affected = 1);
// The bytes of `cap` as AppendPadded sends it (with its parameters filled in where `filled`),
// counted without being kept: a line feed counts two where `feedsTwice`. 0 for nullptr.
int PaddedLength(const char* cap, bool filled, int first, int second, bool feedsTwice);

}  // namespace terminal
