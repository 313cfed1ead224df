// What the tests of the built program read and write: the old-layout score file they start from,
// and a whole file read back.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace programtest {

// An old-layout score file: ten entries of a name and two numbers; `tag` starts each name, so
// that two folders' files can be told apart.
inline std::string OldScores(const std::string& tag = "Player") {
  std::string s;
  for (int k = 1; k <= 10; ++k) s += tag + " " + std::to_string(k) + "\r\n" + std::to_string(k * 100) + "\r\n7\r\n";
  return s;
}

// Every byte of the file at `p`; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace programtest
