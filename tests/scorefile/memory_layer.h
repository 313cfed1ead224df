// A file layer of the tests' own: the score file's folder in memory and the faults a test asks
// for by table, so that the conversion's decisions (the reading pass, the replace's answers, the
// files of ours beside the name) are driven the same way on every platform, and the fixture that
// converts through it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scorefile/file_layer.h"
#include "scorefile/own_names.h"
#include "tests/scorefile/score_test_support.h"

namespace scorefile::testing {

// The names of the files the memory layer's replace leaves beside the score file, DOS's: the new
// text while it is written, and the old file while the new one takes its name. Open looks for
// every system's names (scorefile/own_names.h), as the real layers do.
inline constexpr std::string_view MemoryNewName = DosNewTextName;
inline constexpr std::string_view MemoryOldName = DosOldFileName;

// What the layer's calls answer instead of doing their ordinary work. By default every call does
// what a file system that never fails would.
struct MemoryFaults {
  // Open: the file under the name is there but cannot be read, for this reason (empty: it can).
  std::string Unreadable;
  // The reads from this offset on fail (-1: none), and Close then tells this reason.
  long long FailReadsFrom = -1;
  std::string ReadFailure = "Input/output error";
  // Replace: this answer instead of the new text under the name (nothing: the ordinary replace).
  // NotWritten, Changed and Stopped leave the file as it was; Incomplete leaves the old file
  // under MemoryOldName and nothing under the name where it leaves the old text beside it, the
  // new text under MemoryNewName and nothing under the name where it leaves the new one, and
  // else half the new text over the old one.
  std::optional<ReplaceStatus> Replace;
  // The file of this run that the replace leaves beside the name (whatever its answer), and
  // whether another program's file is then under the name.
  BesideHolds Leaves = BesideHolds::Nothing;
  bool NameTaken = false;
  // ReadBeside cannot read the copy beside the name; RemoveBeside cannot remove it.
  bool BesideUnreadable = false;
  bool BesideKept = false;
};

// The folder: its files by name, and the layer's calls in the order they came ("open",
// "read 0", "close", "replace", "read beside", "remove beside", "end"), and the lock.
struct MemoryFolder {
  std::map<std::string, std::string> Files;
  std::vector<std::string> Calls;
  // Another run of the program holds the folder's lock for this many more Opens, each answered
  // Busy ("open busy"); as it lets go at the last of them, the folder's files become what that
  // run left, where OtherRunLeaves says.
  long HeldFor = 0;
  std::optional<std::map<std::string, std::string>> OtherRunLeaves;
  // The reads of the reading pass made so far.
  long Reads() const;
  // The names of the folder, sorted.
  std::vector<std::string> Names() const;
};

// The layer's own, as a platform's layer has its system calls: the folder it works on (as those
// work on the system's) and the faults it answers with.
struct MemoryCalls {
  MemoryFolder* Folder = nullptr;
  MemoryFaults Faults;
};

// The layer over `calls`, which must outlive it and every file it opens. The score file is
// "scoredat.tlv" where that name is there, else the smallest name that matches it without regard
// to case; beside it an old file moved aside outweighs a new text, as on every system, and of
// each the smallest name counts.
FileLayer MemoryLayer(const MemoryCalls& calls);

// Each test converts through the memory layer, on the test console with the test date.
class ScoreFileTest : public ::testing::Test, public ScoreConsole {
 protected:
  void PutFile(const std::string& name, std::string_view bytes) {
    Folder.Files[name] = std::string(bytes);
  }
  // The bytes under `name`, or "(none)" when the folder has no such file.
  std::string GetFile(const std::string& name) const {
    const auto found = Folder.Files.find(name);
    return found == Folder.Files.end() ? "(none)" : found->second;
  }
  std::vector<std::string> Entries() const { return Folder.Names(); }

  MemoryFolder Folder;
  MemoryCalls Calls{&Folder, {}};
  FileLayer Layer = MemoryLayer(Calls);
};

}  // namespace scorefile::testing
