// The table of names that the operator types and the program shows (a folder's name in the path
// of a file it names): each as typed (UTF-8), as the PC's bytes that the program holds, and as a
// display that shows the PC's glyphs in UTF-8 shows it, every character the PC has, and a '?'
// for each one it has not. And the folder that makes a run name a file through that folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct OutsideName {
  const char* Label;  // for a test's name
  const char* Typed;
  const char* Pc;
  const char* Shown;
};

inline void PrintTo(const OutsideName& name, std::ostream* out) { *out << name.Label; }

inline const std::vector<OutsideName>& OutsideNames() {
  static const std::vector<OutsideName> names = {
      {"Accent", "wé", "w\x82", "wé"},
      {"LettersAndIdeographs", "wé_ñ_日本", "w\x82_\xa4_??", "wé_ñ_??"},
      {"GreekAndBoxDrawing", "Ωπ_│╔█", "\xea\xe3_\xb3\xc9\xdb", "Ωπ_│╔█"},
      {"NoEuroOnThePc", "naïve€", "na\x8bve?", "naïve?"},
      {"PastTheBmp", "x😀y", "x?y", "x?y"},
      {"MostlyIdeographs", "日本語のゲームフォルダ", "???????????", "???????????"},
  };
  return names;
}

// What an earlier run left beside the score file: a copy of the new text that holds other scores.
inline constexpr const char* LeftOverName = ".scoredat.tlv.Xy12Zw";

// In `dir`: a folder `name` that holds the score file `scoreName` with `scores` and, beside it,
// `leftOver` (an earlier run's file), and a folder "game" whose score file is a link to that one.
// A run in "game" names `leftOver` by its whole path, through the folder `name`. The folder "game".
inline std::filesystem::path LayOutLeftOverBehindALink(const std::filesystem::path& dir,
                                                       const std::string& name,
                                                       const std::string& scores,
                                                       const std::string& scoreName,
                                                       const std::string& leftOver) {
  namespace fs = std::filesystem;
  const fs::path real = dir / name;
  fs::path game = dir / "game";
  fs::create_directories(real);
  fs::create_directories(game);
  std::ofstream(real / scoreName, std::ios::binary) << scores;
  std::ofstream(real / leftOver, std::ios::binary) << "other scores\r\n";
  fs::create_symlink(real / scoreName, game / scoreName);
  return game;
}

}  // namespace testsupport
