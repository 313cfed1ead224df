// Whole files for the tests, on every platform: read back, written anew, and a folder's names.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// Every byte of the file at `path`; empty when it cannot be read (a folder, a process gone from
// /proc): the stream copy turns a failed read into a failed state, not an exception.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  if (in) all << in.rdbuf();
  return all.str();
}

// With TOLV_SCORE_CORPUS naming a folder, every score file that a test writes is kept there too,
// named by its bytes' FNV-1a hash (so each text once): the files on which CI compares the
// conversions of two builds of the program (.ci/same-conversions).
inline void KeepScoreFile(const std::filesystem::path& path, std::string_view bytes) {
  const char* corpus = std::getenv("TOLV_SCORE_CORPUS");
  std::string name = path.filename().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (corpus == nullptr || *corpus == '\0' || name != "scoredat.tlv") return;
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  const std::filesystem::path kept = std::filesystem::path(corpus) / (std::string(hex) + ".tlv");
  std::error_code error;
  if (std::filesystem::exists(kept, error)) return;
  std::ofstream out(kept, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file at `path` holding exactly `bytes`, made or truncated.
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  KeepScoreFile(path, bytes);
}

// The names in `folder`, sorted.
inline std::vector<std::string> Entries(const std::filesystem::path& folder = ".") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each entry of a folder with its bytes, in the order of Entries: what a run left there, to be
// compared with what the next run leaves.
inline std::vector<std::pair<std::string, std::string>> FolderContents(
    const std::filesystem::path& folder = ".") {
  std::vector<std::pair<std::string, std::string>> contents;
  for (const std::string& entry : Entries(folder)) {
    contents.emplace_back(entry, ReadFile(folder / entry));
  }
  return contents;
}

}  // namespace testsupport
