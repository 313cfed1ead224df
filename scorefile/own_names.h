// The names of the files that this program's replace puts beside the score file, on every system
// it runs on, in one table: a game's folder is often shared between systems (a DOS emulator
// mounts a Linux folder, a Windows share is mounted on Linux), and a file that one system's run
// left there may hold the only copy of the scores, whichever system runs next. No other name is
// ever taken for ours: the operator's own backups (SCOREDAT.OLD, SCOREDAT.BAK) are theirs.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "scorefile/file_layer.h"

namespace scorefile {

// The prefix of the new text's file while it is written on Linux and Windows; six random letters
// or digits follow it.
inline constexpr std::string_view NewTextPrefix = ".scoredat.tlv.";
// The prefix of the old file's name on Windows while the new one takes its name; six random
// letters or digits follow it.
inline constexpr std::string_view OldFilePrefix = ".scoredat.tlv.old-";
// How many random letters or digits follow a prefix.
inline constexpr std::size_t RandomLength = 6;
// DOS's 8.3 names, fixed, since DOS runs one program at a time: the new text while it is written,
// and the old file while the new one takes its name. They begin with the program's own name, so
// that no backup of the operator's and no other program's file has them.
inline constexpr std::string_view DosNewTextName = "TOLV_UPN.TLV";
inline constexpr std::string_view DosOldFileName = "TOLV_UPO.TLV";

// One name of ours: a prefix and RandomLength letters or digits, or a fixed name, and what the
// file holds.
struct OwnName {
  std::string_view Text;  // the prefix, or the whole name
  bool Random;            // random letters or digits follow Text
  bool AnyCase;           // matched without regard to case: DOS's names, which a FAT file system
                          // or an emulator may show in either case
  BesideHolds Holds;
};

inline constexpr std::array<OwnName, 4> OwnNames = {{
    {OldFilePrefix, true, false, BesideHolds::OldText},   // Windows
    {NewTextPrefix, true, false, BesideHolds::NewText},   // Linux and Windows
    {DosOldFileName, false, true, BesideHolds::OldText},  // DOS
    {DosNewTextName, false, true, BesideHolds::NewText},  // DOS
}};

namespace detail {

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr bool Matches(const OwnName& own, std::string_view name) {
  const std::size_t length = own.Text.size() + (own.Random ? RandomLength : 0);
  if (name.size() != length) return false;
  for (std::size_t i = 0; i < own.Text.size(); ++i) {
    if (own.AnyCase ? Lower(name[i]) != Lower(own.Text[i]) : name[i] != own.Text[i]) return false;
  }
  for (std::size_t i = own.Text.size(); i < name.size(); ++i) {
    if (!IsLetterOrDigit(name[i])) return false;
  }
  return true;
}

}  // namespace detail

// What a file of ours by this name holds, whichever system's run made it; Nothing for a name that
// none of them makes.
constexpr BesideHolds HoldsOfName(std::string_view name) {
  for (const OwnName& own : OwnNames) {
    if (detail::Matches(own, name)) return own.Holds;
  }
  return BesideHolds::Nothing;
}

}  // namespace scorefile
