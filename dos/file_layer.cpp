// The DOS file layer: the score file opened and read through a handle, and replaced so that the
// scores are always under the name or under a name the next run tells: the new text written to a
// file of its own and committed, the old file renamed aside, the new one renamed to the name, the
// old one deleted.
#include "dos/file_layer.h"

#include "dos/platform.h"

namespace dos {
namespace {

constexpr std::uint16_t FileNotFound = 2, PathNotFound = 3, AccessDenied = 5;
constexpr std::uint16_t ReadOnlyAttribute = 0x01, DirectoryAttribute = 0x10;

// The open score file and the first failure of a read through it.
struct OpenFile {
  bool IsOpen = false;
  std::uint16_t Handle = 0;
  std::uint16_t FirstError = 0;  // 0 while every read went well
};
OpenFile Score;

// One request: the registers given, the carry and AX back. A critical error that the handler
// failed gives its own reason instead of DOS's "fail on INT 24h".
Registers Request(std::uint8_t function, std::uint8_t al = 0, std::uint16_t bx = 0,
                  std::uint16_t cx = 0, std::uint16_t dx = 0, std::uint16_t di = 0) {
  TolvCriticalSeen = 0;
  Registers r = Call(Files.Request, function, al, bx, cx, dx, di);
  if (r.Carry && TolvCriticalSeen != 0) r.AX = static_cast<std::uint16_t>(19 + TolvCriticalError);
  return r;
}

std::uint16_t NameAt(const char* name) { return OffsetOf(name); }

// The attributes of `name`, or the error that says it cannot be looked at (2: nothing there).
bool Attributes(const char* name, std::uint16_t& attributes, std::uint16_t& error) {
  const Registers r = Request(0x43, 0x00, 0, 0, NameAt(name));
  if (r.Carry) {
    error = r.AX;
    return false;
  }
  attributes = r.CX;
  return true;
}

bool Exists(const char* name) {
  std::uint16_t attributes = 0, error = 0;
  return Attributes(name, attributes, error);
}

bool Delete(const char* name) { return !Request(0x41, 0, 0, 0, NameAt(name)).Carry; }
bool Rename(const char* from, const char* to) {
  // ES:DI names the new name; ES is the program's own segment throughout.
  return !Request(0x56, 0, 0, 0, NameAt(from), NameAt(to)).Carry;
}
void Close(std::uint16_t handle) { Request(0x3E, 0, handle); }

// Reads as pread does: to `offset`, then up to `size` bytes.
std::ptrdiff_t ReadAt(void*, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
  if (offset > 0xFFFFFFFFu) return 0;
  const auto at = static_cast<std::uint32_t>(offset);
  Registers r = Request(0x42, 0x00, Score.Handle, static_cast<std::uint16_t>(at >> 16),
                        static_cast<std::uint16_t>(at));
  if (!r.Carry) {
    const std::size_t count = size < 0xFFF0 ? size : 0xFFF0;
    r = Request(0x3F, 0, Score.Handle, static_cast<std::uint16_t>(count), OffsetOf(buffer));
    if (!r.Carry) return r.AX;
  }
  if (Score.FirstError == 0) Score.FirstError = r.AX;
  return -1;
}

// Writes all of `content` to `handle`; false on a failure or a short write (a full disk).
bool WriteAll(std::uint16_t handle, std::string_view content) {
  while (!content.empty()) {
    const std::size_t chunk = content.size() < 0x8000 ? content.size() : 0x8000;
    const Registers r =
        Request(0x40, 0, handle, static_cast<std::uint16_t>(chunk), OffsetOf(content.data()));
    if (r.Carry || r.AX != chunk) return false;
    content.remove_prefix(chunk);
  }
  return true;
}

}  // namespace

const FileCalls DosFileCalls = {Dos};
FileCalls Files = DosFileCalls;

namespace {

// `beside` names `name`, which holds `holds`.
void Name(scorefile::BesideFile& beside, scorefile::BesideHolds holds, const char* name) {
  beside.Holds = holds;
  SetReason(beside.Name, name);
}

// A file of ours that an earlier run left: the old file moved aside outweighs a new text, as it
// is the one the scores were read from.
void FindBeside(scorefile::BesideFile& beside) {
  if (Exists(BackupName)) {
    Name(beside, scorefile::BesideHolds::OldText, BackupName);
  } else if (Exists(TempName)) {
    Name(beside, scorefile::BesideHolds::NewText, TempName);
  }
}

scorefile::OpenStatus Open(scorefile::ReadSource& source, scorefile::FailureReason& reason,
                           scorefile::BesideFile& beside) {
  Score = {};
  FindBeside(beside);
  const Registers r = Request(0x3D, 0x00, 0, 0, NameAt(ScoreName));
  if (r.Carry) {
    std::uint16_t attributes = 0, error = r.AX;
    if (r.AX == FileNotFound || r.AX == PathNotFound) return scorefile::OpenStatus::Missing;
    if (r.AX == AccessDenied && Attributes(ScoreName, attributes, error) &&
        (attributes & DirectoryAttribute) != 0) {
      SetReason(reason, "It is a directory");
      return scorefile::OpenStatus::Unreadable;
    }
    ReasonFromError(reason, r.AX);
    return scorefile::OpenStatus::Unreadable;
  }
  Score.IsOpen = true;
  Score.Handle = r.AX;
  source = scorefile::ReadSource{ReadAt, nullptr};
  return scorefile::OpenStatus::Opened;
}

bool CloseScore(scorefile::FailureReason& reason) {
  if (Score.IsOpen) Close(Score.Handle);
  Score.IsOpen = false;
  if (Score.FirstError == 0) return true;
  ReasonFromError(reason, Score.FirstError);
  return false;
}

// The new text's file of this run that could not be deleted, told as left beside the name.
void DropTemp(scorefile::BesideFile& beside) {
  if (!Delete(TempName) && Exists(TempName))
    Name(beside, scorefile::BesideHolds::NewText, TempName);
}

scorefile::ReplaceStatus Replace(std::string_view content, bool (*goesOn)(),
                                 scorefile::BesideFile& beside) {
  std::uint16_t attributes = 0, error = 0;
  // A read-only file is the operator's word that it must not be written.
  if (!Attributes(ScoreName, attributes, error)) return scorefile::ReplaceStatus::Changed;
  if ((attributes & ReadOnlyAttribute) != 0) return scorefile::ReplaceStatus::NotWritten;
  // A backup name taken since the open (Open names one that is there) is never written over.
  const char* backup = BackupName;
  if (Exists(backup)) return scorefile::ReplaceStatus::NotWritten;
  Registers r = Request(0x5B, 0, 0, 0, NameAt(TempName));
  if (r.Carry) return scorefile::ReplaceStatus::NotWritten;
  const std::uint16_t handle = r.AX;
  bool written = WriteAll(handle, content);
  if (written && (goesOn == nullptr || goesOn())) {
    // Committed before any rename, so that the disk holds the new text whole before the old
    // file leaves the name (DOS 3.3 and later; older systems write it out at the close).
    Request(0x68, 0, handle);
  } else if (written) {
    Close(handle);
    DropTemp(beside);
    return scorefile::ReplaceStatus::Stopped;
  }
  r = Request(0x3E, 0, handle);
  written = written && !r.Carry;
  if (!written || !Rename(ScoreName, backup)) {
    DropTemp(beside);
    return scorefile::ReplaceStatus::NotWritten;
  }
  if (!Rename(TempName, ScoreName)) {
    if (Rename(backup, ScoreName)) {
      DropTemp(beside);
      return scorefile::ReplaceStatus::NotWritten;
    }
    // Neither file under the name: the scores are in the old one beside it.
    Name(beside, scorefile::BesideHolds::OldText, backup);
    beside.NameTaken = Exists(ScoreName);
    return scorefile::ReplaceStatus::Incomplete;
  }
  // The old file's attributes (archive, hidden, system) on the new one.
  Request(0x43, 0x01, 0, attributes & 0x27, NameAt(ScoreName));
  if (!Delete(backup)) Name(beside, scorefile::BesideHolds::OldText, backup);
  return scorefile::ReplaceStatus::Replaced;
}

// The copy of the new text that an earlier run left (TempName), and its size when it was read.
long BesideSize = -1;

std::ptrdiff_t ReadBeside(char* buffer, std::size_t size) {
  BesideSize = -1;
  Registers r = Request(0x3D, 0x00, 0, 0, NameAt(TempName));
  if (r.Carry) return -1;
  const std::uint16_t handle = r.AX;
  const std::uint16_t count = static_cast<std::uint16_t>(size < 0xFFF0 ? size : 0xFFF0);
  r = Request(0x3F, 0, handle, count, OffsetOf(buffer));
  Close(handle);
  if (r.Carry) return -1;
  BesideSize = r.AX;
  return r.AX;
}

// DOS names only the one file: it is ours where it is still the size that ReadBeside read.
bool RemoveBeside() {
  Registers r = Request(0x3D, 0x00, 0, 0, NameAt(TempName));
  if (r.Carry) return false;
  const std::uint16_t handle = r.AX;
  r = Request(0x42, 0x02, handle, 0, 0);  // to the end: DX:AX is the size
  Close(handle);
  if (r.Carry || BesideSize < 0 || r.DX != 0 || r.AX != BesideSize) return false;
  return Delete(TempName);
}

}  // namespace

const scorefile::FileLayer Layer = {Open, CloseScore, Replace, ReadBeside, RemoveBeside};

}  // namespace dos
