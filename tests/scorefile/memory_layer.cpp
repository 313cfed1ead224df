// The tests' own file layer: a folder of files in memory, found, read, replaced and looked beside
// as a file system that never fails would, but where the faults table says otherwise.
#include "tests/scorefile/memory_layer.h"

#include <algorithm>

namespace scorefile::testing {
namespace {

// The record of one open score file.
struct MemoryFile {
  const MemoryCalls* Calls = nullptr;
  std::string Name;         // the score file's name in the folder; empty where none opened
  bool ReadFailed = false;  // a read of the reading pass failed
  std::string Beside;       // the copy of the new text that Open found beside it, or empty
  std::optional<std::string> BesideRead;  // its bytes as ReadBeside read them
};

MemoryFolder& FolderOf(const MemoryFile& file) { return *file.Calls->Folder; }

// ASCII letters alike without regard to case, every other byte equal.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The exact name where it is there, else the smallest that matches; empty for none.
std::string FindScoreFile(const MemoryFolder& folder) {
  if (folder.Files.count(std::string(ScoreFileName)) != 0) return std::string(ScoreFileName);
  for (const auto& [name, bytes] : folder.Files) {
    if (SameIgnoringCase(name, ScoreFileName)) return name;  // the map keeps the names sorted
  }
  return {};
}

void End(void* record) {
  auto* file = static_cast<MemoryFile*>(record);
  FolderOf(*file).Calls.push_back("end");
  delete file;
}

std::ptrdiff_t ReadAt(void* context, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
  auto& file = *static_cast<MemoryFile*>(context);
  MemoryFolder& folder = FolderOf(file);
  folder.Calls.push_back("read " + std::to_string(offset));
  const long long failFrom = file.Calls->Faults.FailReadsFrom;
  if (failFrom >= 0 && offset >= static_cast<std::uint64_t>(failFrom)) {
    file.ReadFailed = true;
    return -1;
  }
  const std::string& bytes = folder.Files[file.Name];
  if (offset >= bytes.size()) return 0;
  const std::size_t count = std::min<std::size_t>(size, bytes.size() - offset);
  std::copy_n(bytes.data() + offset, count, buffer);
  return static_cast<std::ptrdiff_t>(count);
}

void Name(BesideFile& beside, BesideHolds holds, std::string_view name) {
  beside.Holds = holds;
  SetReason(beside.Name, name);
}

OpenStatus Open(const void* context, OpenFile& opened, ReadSource& source, FailureReason& reason,
                BesideFile& beside) {
  auto* file = new MemoryFile;
  file->Calls = static_cast<const MemoryCalls*>(context);
  opened = OpenFile(file, End);
  MemoryFolder& folder = FolderOf(*file);
  beside = BesideFile{};
  if (folder.HeldFor > 0) {
    folder.Calls.push_back("open busy");
    if (--folder.HeldFor == 0 && folder.OtherRunLeaves) folder.Files = *folder.OtherRunLeaves;
    return OpenStatus::Busy;
  }
  folder.Calls.push_back("open");
  std::string old, fresh;  // the map keeps the names sorted: the first of each kind is the smallest
  for (const auto& [name, bytes] : folder.Files) {
    const BesideHolds holds = HoldsOfName(name);
    std::string& slot = holds == BesideHolds::OldText ? old : fresh;
    if (holds != BesideHolds::Nothing && slot.empty()) slot = name;
  }
  if (!old.empty()) {
    Name(beside, BesideHolds::OldText, old);
  } else if (!fresh.empty()) {
    Name(beside, BesideHolds::NewText, fresh);
    file->Beside = fresh;
  }
  const std::string name = FindScoreFile(folder);
  if (name.empty()) return OpenStatus::Missing;
  if (!file->Calls->Faults.Unreadable.empty()) {
    SetReason(reason, file->Calls->Faults.Unreadable);
    return OpenStatus::Unreadable;
  }
  file->Name = name;
  source = ReadSource{ReadAt, file};
  return OpenStatus::Opened;
}

bool Close(OpenFile& opened, FailureReason& reason) {
  MemoryFile* file = RecordOf<MemoryFile>(opened);
  FolderOf(*file).Calls.push_back("close");
  if (!file->ReadFailed) return true;
  SetReason(reason, file->Calls->Faults.ReadFailure);
  return false;
}

ReplaceStatus Replace(OpenFile& opened, std::string_view content, bool (*goesOn)(),
                      BesideFile& beside) {
  MemoryFile* file = RecordOf<MemoryFile>(opened);
  MemoryFolder& folder = FolderOf(*file);
  const MemoryFaults& faults = file->Calls->Faults;
  folder.Calls.push_back("replace");
  beside = BesideFile{};
  if (file->Name.empty()) return ReplaceStatus::NotWritten;
  const std::string old = folder.Files[file->Name];
  ReplaceStatus status = ReplaceStatus::Replaced;
  if (faults.Replace) {
    status = *faults.Replace;
  } else if (goesOn != nullptr && !goesOn()) {
    status = ReplaceStatus::Stopped;
  }
  if (status == ReplaceStatus::Replaced) {
    folder.Files[file->Name] = std::string(content);
  } else if (status == ReplaceStatus::Incomplete && faults.Leaves != BesideHolds::Nothing) {
    folder.Files.erase(file->Name);
  } else if (status == ReplaceStatus::Incomplete) {
    const std::size_t half = content.size() / 2;
    folder.Files[file->Name] = std::string(content.substr(0, half)) +
                               (old.size() > half ? old.substr(half) : std::string());
  }
  if (faults.Leaves != BesideHolds::Nothing) {
    const bool oldText = faults.Leaves == BesideHolds::OldText;
    const std::string_view name = oldText ? MemoryOldName : MemoryNewName;
    folder.Files[std::string(name)] = oldText ? old : std::string(content);
    Name(beside, faults.Leaves, name);
  }
  if (faults.NameTaken) {
    folder.Files[file->Name] = "another program's file";
    beside.NameTaken = true;
  }
  return status;
}

std::ptrdiff_t ReadBeside(OpenFile& opened, char* buffer, std::size_t size) {
  MemoryFile* file = RecordOf<MemoryFile>(opened);
  MemoryFolder& folder = FolderOf(*file);
  folder.Calls.push_back("read beside");
  file->BesideRead.reset();
  const auto found = folder.Files.find(file->Beside);
  if (file->Calls->Faults.BesideUnreadable || file->Beside.empty() || found == folder.Files.end())
    return -1;
  const std::size_t count = std::min(size, found->second.size());
  std::copy_n(found->second.data(), count, buffer);
  file->BesideRead = found->second;
  return static_cast<std::ptrdiff_t>(count);
}

// Only the copy as it was read.
bool RemoveBeside(OpenFile& opened) {
  MemoryFile* file = RecordOf<MemoryFile>(opened);
  MemoryFolder& folder = FolderOf(*file);
  folder.Calls.push_back("remove beside");
  const auto found = folder.Files.find(file->Beside);
  if (file->Calls->Faults.BesideKept || !file->BesideRead || found == folder.Files.end() ||
      found->second != *file->BesideRead) {
    return false;
  }
  folder.Files.erase(found);
  return true;
}

}  // namespace

long MemoryFolder::Reads() const {
  return static_cast<long>(std::count_if(Calls.begin(), Calls.end(), [](const std::string& call) {
    return call.rfind("read ", 0) == 0 && call != "read beside";
  }));
}

std::vector<std::string> MemoryFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Files) names.push_back(name);
  return names;
}

FileLayer MemoryLayer(const MemoryCalls& calls) {
  return {&calls, Open, Close, Replace, ReadBeside, RemoveBeside};
}

}  // namespace scorefile::testing
