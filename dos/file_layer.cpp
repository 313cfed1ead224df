// The DOS file layer: the score file opened and read through a handle, and replaced so that the
// scores are always under the name or under a name the next run tells: the new text written to a
// file of its own and committed, the old file renamed aside, the new one renamed to the name, the
// old one deleted.
#include "dos/file_layer.h"

#include "dos/platform.h"

namespace dos {
namespace {

constexpr std::uint16_t FileNotFound = 2, AccessDenied = 5;
constexpr std::uint16_t ReadOnlyAttribute = 0x01, DirectoryAttribute = 0x10;

// The record of the open score file: the calls it goes through, its handle, the first failure of
// a read through it, and the size of the copy beside it when ReadBeside read it.
struct OpenScoreFile {
  const FileCalls* Calls = nullptr;
  bool IsOpen = false;
  std::uint16_t Handle = 0;
  std::uint16_t FirstError = 0;  // 0 while every read went well
  long BesideSize = -1;
};

// One request through the record's calls: the registers given, the carry and AX back. A critical
// error that the handler failed gives its own reason instead of DOS's "fail on INT 24h".
Registers Request(const OpenScoreFile& file, std::uint8_t function, std::uint8_t al = 0,
                  std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0,
                  std::uint16_t di = 0) {
  TolvCriticalSeen = 0;
  Registers r = Call(file.Calls->Request, function, al, bx, cx, dx, di);
  if (r.Carry && TolvCriticalSeen != 0) r.AX = static_cast<std::uint16_t>(19 + TolvCriticalError);
  return r;
}

std::uint16_t NameAt(const char* name) { return OffsetOf(name); }

// The attributes of `name`, or the error that says it cannot be looked at (2: nothing there).
bool Attributes(const OpenScoreFile& file, const char* name, std::uint16_t& attributes,
                std::uint16_t& error) {
  const Registers r = Request(file, 0x43, 0x00, 0, 0, NameAt(name));
  if (r.Carry) {
    error = r.AX;
    return false;
  }
  attributes = r.CX;
  return true;
}

bool Exists(const OpenScoreFile& file, const char* name) {
  std::uint16_t attributes = 0, error = 0;
  return Attributes(file, name, attributes, error);
}

bool Delete(const OpenScoreFile& file, const char* name) {
  return !Request(file, 0x41, 0, 0, 0, NameAt(name)).Carry;
}
bool Rename(const OpenScoreFile& file, const char* from, const char* to) {
  // ES:DI names the new name; ES is the program's own segment throughout.
  return !Request(file, 0x56, 0, 0, 0, NameAt(from), NameAt(to)).Carry;
}
void Close(const OpenScoreFile& file, std::uint16_t handle) { Request(file, 0x3E, 0, handle); }

// Reads as pread does: to `offset`, then up to `size` bytes.
std::ptrdiff_t ReadAt(void* context, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
  OpenScoreFile& file = *static_cast<OpenScoreFile*>(context);
  if (offset > 0xFFFFFFFFu) return 0;
  const auto at = static_cast<std::uint32_t>(offset);
  Registers r = Request(file, 0x42, 0x00, file.Handle, static_cast<std::uint16_t>(at >> 16),
                        static_cast<std::uint16_t>(at));
  if (!r.Carry) {
    const std::size_t count = size < 0xFFF0 ? size : 0xFFF0;
    r = Request(file, 0x3F, 0, file.Handle, static_cast<std::uint16_t>(count), OffsetOf(buffer));
    if (!r.Carry) return r.AX;
  }
  if (file.FirstError == 0) file.FirstError = r.AX;
  return -1;
}

// Writes all of `content` to `handle`; false on a failure or a short write (a full disk).
bool WriteAll(const OpenScoreFile& file, std::uint16_t handle, std::string_view content) {
  while (!content.empty()) {
    const std::size_t chunk = content.size() < 0x8000 ? content.size() : 0x8000;
    const Registers r =
        Request(file, 0x40, 0, handle, static_cast<std::uint16_t>(chunk), OffsetOf(content.data()));
    if (r.Carry || r.AX != chunk) return false;
    content.remove_prefix(chunk);
  }
  return true;
}

}  // namespace

const FileCalls& SystemCalls() {
  static constexpr FileCalls Calls = {Dos};
  return Calls;
}

namespace {

// `beside` names `name`, which holds `holds`.
void Name(scorefile::BesideFile& beside, scorefile::BesideHolds holds, const char* name) {
  beside.Holds = holds;
  SetReason(beside.Name, name);
}

// A file of ours that an earlier run left: the old file moved aside outweighs a new text, as it
// is the one the scores were read from.
void FindBeside(const OpenScoreFile& file, scorefile::BesideFile& beside) {
  if (Exists(file, BackupName)) {
    Name(beside, scorefile::BesideHolds::OldText, BackupName);
  } else if (Exists(file, TempName)) {
    Name(beside, scorefile::BesideHolds::NewText, TempName);
  }
}

// The record ends with the handle closed, should the reading pass not have closed it.
void End(void* record) {
  auto* file = static_cast<OpenScoreFile*>(record);
  if (file->IsOpen) Close(*file, file->Handle);
  delete file;
}

scorefile::OpenStatus Open(const void* context, scorefile::OpenFile& opened,
                           scorefile::ReadSource& source, scorefile::FailureReason& reason,
                           scorefile::BesideFile& beside) {
  auto* made = new OpenScoreFile;
  opened = scorefile::OpenFile(made, End);
  OpenScoreFile& file = *made;
  file.Calls = static_cast<const FileCalls*>(context);
  FindBeside(file, beside);
  const Registers r = Request(file, 0x3D, 0x00, 0, 0, NameAt(ScoreName));
  if (r.Carry) {
    std::uint16_t attributes = 0, error = r.AX;
    // Only "file not found" says that there is none. "Path not found" for a name in the current
    // folder is a folder that DOS cannot reach (DOSBox enters folders past DOS's path length and
    // then opens nothing in them): the file may well be there, and the game could not make one.
    if (r.AX == FileNotFound) return scorefile::OpenStatus::Missing;
    if (r.AX == AccessDenied && Attributes(file, ScoreName, attributes, error) &&
        (attributes & DirectoryAttribute) != 0) {
      SetReason(reason, "It is a directory");
      return scorefile::OpenStatus::Unreadable;
    }
    ReasonFromError(reason, r.AX);
    return scorefile::OpenStatus::Unreadable;
  }
  file.IsOpen = true;
  file.Handle = r.AX;
  source = scorefile::ReadSource{ReadAt, &file};
  return scorefile::OpenStatus::Opened;
}

bool CloseScore(scorefile::OpenFile& opened, scorefile::FailureReason& reason) {
  OpenScoreFile& file = *scorefile::RecordOf<OpenScoreFile>(opened);
  if (file.IsOpen) Close(file, file.Handle);
  file.IsOpen = false;
  if (file.FirstError == 0) return true;
  ReasonFromError(reason, file.FirstError);
  return false;
}

// The new text's file of this run that could not be deleted, told as left beside the name.
void DropTemp(const OpenScoreFile& file, scorefile::BesideFile& beside) {
  if (!Delete(file, TempName) && Exists(file, TempName))
    Name(beside, scorefile::BesideHolds::NewText, TempName);
}

scorefile::ReplaceStatus Replace(scorefile::OpenFile& opened, std::string_view content,
                                 bool (*goesOn)(), scorefile::BesideFile& beside) {
  const OpenScoreFile& file = *scorefile::RecordOf<OpenScoreFile>(opened);
  std::uint16_t attributes = 0, error = 0;
  // A read-only file is the operator's word that it must not be written.
  if (!Attributes(file, ScoreName, attributes, error)) return scorefile::ReplaceStatus::Changed;
  if ((attributes & ReadOnlyAttribute) != 0) return scorefile::ReplaceStatus::NotWritten;
  // A backup name taken since the open (Open names one that is there) is never written over.
  const char* backup = BackupName;
  if (Exists(file, backup)) return scorefile::ReplaceStatus::NotWritten;
  Registers r = Request(file, 0x5B, 0, 0, 0, NameAt(TempName));
  if (r.Carry) return scorefile::ReplaceStatus::NotWritten;
  const std::uint16_t handle = r.AX;
  bool written = WriteAll(file, handle, content);
  if (written && (goesOn == nullptr || goesOn())) {
    // Committed before any rename, so that the disk holds the new text whole before the old
    // file leaves the name (DOS 3.3 and later; older systems write it out at the close).
    Request(file, 0x68, 0, handle);
  } else if (written) {
    Close(file, handle);
    DropTemp(file, beside);
    return scorefile::ReplaceStatus::Stopped;
  }
  r = Request(file, 0x3E, 0, handle);
  written = written && !r.Carry;
  if (!written || !Rename(file, ScoreName, backup)) {
    DropTemp(file, beside);
    return scorefile::ReplaceStatus::NotWritten;
  }
  if (!Rename(file, TempName, ScoreName)) {
    if (Rename(file, backup, ScoreName)) {
      DropTemp(file, beside);
      return scorefile::ReplaceStatus::NotWritten;
    }
    // Neither file under the name: the scores are in the old one beside it.
    Name(beside, scorefile::BesideHolds::OldText, backup);
    beside.NameTaken = Exists(file, ScoreName);
    return scorefile::ReplaceStatus::Incomplete;
  }
  // The old file's attributes (archive, hidden, system) on the new one.
  Request(file, 0x43, 0x01, 0, attributes & 0x27, NameAt(ScoreName));
  if (!Delete(file, backup)) Name(beside, scorefile::BesideHolds::OldText, backup);
  return scorefile::ReplaceStatus::Replaced;
}

// The copy of the new text that an earlier run left (TempName), its size noted in the record.
std::ptrdiff_t ReadBeside(scorefile::OpenFile& opened, char* buffer, std::size_t size) {
  OpenScoreFile& file = *scorefile::RecordOf<OpenScoreFile>(opened);
  file.BesideSize = -1;
  Registers r = Request(file, 0x3D, 0x00, 0, 0, NameAt(TempName));
  if (r.Carry) return -1;
  const std::uint16_t handle = r.AX;
  const std::uint16_t count = static_cast<std::uint16_t>(size < 0xFFF0 ? size : 0xFFF0);
  r = Request(file, 0x3F, 0, handle, count, OffsetOf(buffer));
  Close(file, handle);
  if (r.Carry) return -1;
  file.BesideSize = r.AX;
  return r.AX;
}

// DOS names only the one file: it is ours where it is still the size that ReadBeside read.
bool RemoveBeside(scorefile::OpenFile& opened) {
  const OpenScoreFile& file = *scorefile::RecordOf<OpenScoreFile>(opened);
  Registers r = Request(file, 0x3D, 0x00, 0, 0, NameAt(TempName));
  if (r.Carry) return false;
  const std::uint16_t handle = r.AX;
  r = Request(file, 0x42, 0x02, handle, 0, 0);  // to the end: DX:AX is the size
  Close(file, handle);
  if (r.Carry || file.BesideSize < 0 || r.DX != 0 || r.AX != file.BesideSize) return false;
  return Delete(file, TempName);
}

}  // namespace

scorefile::FileLayer Layer(const FileCalls& calls) {
  return {&calls, Open, CloseScore, Replace, ReadBeside, RemoveBeside};
}

}  // namespace dos
