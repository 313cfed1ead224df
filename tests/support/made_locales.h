// Locales of single-byte sets made for a test, where the machine has none installed: localedef
// writes one into a folder of the test's, which a program loads through LOCPATH.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/tmux_capture.h"

namespace testsupport {

// Makes the locale `name` in `folder` from the locale source `source` (fr_FR) and the character
// set `charmap` (ISO-8859-1); false where localedef or the sources it reads (Debian's package
// `locales`) are not there. A program then runs in it with LOCPATH=folder and LC_ALL=name.
inline bool MakeLocale(const std::filesystem::path& folder, const std::string& source,
                       const std::string& charmap, const std::string& name) {
  const std::filesystem::path made = folder / name;
  const std::string command = "localedef -c -i " + Quote(source) + " -f " + Quote(charmap) + " " +
                              Quote(made.string()) + " >/dev/null 2>&1";
  [[maybe_unused]] const int status = std::system(command.c_str());
  return std::filesystem::exists(made / "LC_CTYPE");
}

}  // namespace testsupport
