// The files that this program's replace leaves beside the score file on every system, as the
// tests lay them out in a folder, and the words of the message that names one; files of the
// operator's own that no run may take for ours; and what a run that met another on its folder
// told.
#pragma once

#include <cctype>
#include <ostream>
#include <string>
#include <tuple>

namespace testsupport {

struct LeftOver {
  const char* Name;
  const char* System;  // whose run makes it
  bool OldText;        // the old file moved aside; else the new text
};

// Every system's names; DOS's also in small letters, as a FAT file system or an emulator may
// show them.
inline constexpr LeftOver LeftOvers[] = {
    {".scoredat.tlv.Ab3dE9", "Linux", false},
    {".scoredat.tlv.k3m9x2", "Windows", false},
    {".scoredat.tlv.old-ab12cd", "Windows", true},
    {"TOLV_UPN.TLV", "DOS", false},
    {"TOLV_UPO.TLV", "DOS", true},
    {"tolv_upo.tlv", "DOS, in small letters", true},
};

// The operator's own backups and notes, and names that are almost ours.
inline constexpr const char* OperatorsFiles[] = {"SCOREDAT.OLD", "SCOREDAT.NEW",
                                                 "scoredat.bak", "TOLV_UP.OLD",
                                                 "TOLV_UPX.TLV", ".scoredat.tlv.old-ab1"};

// The first words of the message that names `left`, one space between each: beside a score file
// (`underName`), or in a folder that has none.
inline std::string LeftOverWords(const LeftOver& left, bool underName) {
  const std::string holds = left.OldText ? "the scores" : "the new scores, perhaps unfinished,";
  if (underName) {
    return "An earlier run was cut off and left " + holds + " in " + left.Name +
           ", beside SCOREDAT.TLV.";
  }
  return "Cannot open SCOREDAT.TLV. An earlier run left " + holds + " in " + left.Name + ";";
}

// What a run told after its prompt when another run had the same folder: nothing (it converted),
// that the file was converted already, that another run is converting, or something untrue of a
// run that was alive: an earlier run's files, a file kept or changed meanwhile, or more than one
// of these.
enum class RunTold { Nothing, AlreadyUpdated, AnotherRun, Untrue };

inline RunTold WhatARunTold(const std::string& seen) {
  for (const char* untrue : {"earlier run", "kept unchanged", "changed while", "part way"}) {
    if (seen.find(untrue) != std::string::npos) return RunTold::Untrue;
  }
  const bool already = seen.find(
                           "SCOREDAT.TLV has already been updated!  Aborting update "
                           "process.") != std::string::npos;
  const bool busy =
      seen.find("Another run of TOLV_UP is converting SCOREDAT.TLV.") != std::string::npos;
  const bool quiet = seen.find("SCOREDAT.TLV", seen.find("abort: ")) == std::string::npos;
  if (already + busy + quiet != 1) return RunTold::Untrue;
  return quiet ? RunTold::Nothing : already ? RunTold::AlreadyUpdated : RunTold::AnotherRun;
}

// The exit status that goes with what a run told: 1 where another run kept it out, else 0.
inline int StatusOf(RunTold told) { return told == RunTold::AnotherRun ? 1 : 0; }

inline void PrintTo(const LeftOver& left, std::ostream* out) { *out << left.Name; }

// A test's name for a file of ours and whether a score file is beside it: its letters and digits,
// then where.
template <typename Info>
std::string LeftCaseName(const Info& info) {
  std::string name;
  for (const char c : std::string(std::get<0>(info.param).Name)) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
  }
  return name + (std::get<1>(info.param) ? "BesideTheFile" : "Alone");
}

}  // namespace testsupport
