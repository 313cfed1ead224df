// The score file on disk on Windows: the lock on its folder, name matching, an open of files on a
// disk only, the files of ours that a run of any system left beside it, and the replacement
// through a flushed temporary file and ReplaceFileW.
#include "windows/file_layer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "console/cp437.h"
#include "console/outside_text.h"
#include "scorefile/own_names.h"
#include "windows/platform.h"

namespace windows {

using scorefile::BesideFile;
using scorefile::BesideHolds;
using scorefile::FailureReason;
using scorefile::OpenFile;
using scorefile::OpenStatus;
using scorefile::ReadSource;
using scorefile::ReplaceStatus;
using scorefile::ScoreFileName;
using scorefile::SetReason;

namespace {

// Tries at a name of six new characters before giving up.
constexpr int TempAttempts = 100;

// True where the wide text is the ASCII one, character for character.
constexpr bool SameText(std::wstring_view wide, std::string_view ascii) {
  if (wide.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] != static_cast<wchar_t>(ascii[i])) return false;
  }
  return true;
}
// This layer's names are the table's, which every system's layer looks for.
static_assert(SameText(TempPrefix, scorefile::NewTextPrefix));
static_assert(SameText(BackupPrefix, scorefile::OldFilePrefix));

// ASCII letters compared without regard to case; every other character must be equal.
bool SameIgnoringCase(std::wstring_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i];
    wchar_t y = static_cast<unsigned char>(b[i]);
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  return true;
}

// The name as a wide string (the name is ASCII).
std::wstring Wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The full path of `name`, with links followed, from the open handle; the path as given made
// full where the system cannot tell. The "\\?\" form that the first gives is kept: every call
// below takes it, and it lifts the limit of MAX_PATH.
std::wstring FullPath(HANDLE file, const std::wstring& name) {
  std::array<wchar_t, 32768> buffer;
  DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= buffer.size()) {
    length =
        GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) return name;
  }
  return std::wstring(buffer.data(), length);
}

// The folder part of a full path: everything before the last backslash.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// Six characters for a temporary name, different at every call.
std::wstring TempSuffix(unsigned attempt) {
  static unsigned counter = 0;
  unsigned long long seed = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                            GetTickCount64() ^ (++counter * 0x9E3779B97F4A7C15ULL) ^ attempt;
  constexpr std::wstring_view Letters = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring suffix;
  for (std::size_t i = 0; i < scorefile::RandomLength; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    suffix += Letters[(seed >> 33) % Letters.size()];
  }
  return suffix;
}

// Creates a new, empty temporary file in `folder` for writing; its path goes to `path`.
HANDLE CreateTemp(const FileCalls& calls, const std::wstring& folder, std::wstring& path) {
  for (int attempt = 0; attempt < TempAttempts; ++attempt) {
    path = folder + L"\\" + std::wstring(TempPrefix) + TempSuffix(static_cast<unsigned>(attempt));
    const HANDLE file = calls.CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// The attributes that a program can set on a file.
constexpr DWORD SettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_ATTRIBUTE_TEMPORARY;

// The new file's attributes: the old file's, and marked for backup (archive), as every file that
// has changed is.
DWORD KeptAttributes(const ScoreFilePlace& place) {
  return (place.Attributes & SettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
}

// Reads through the layer's ReadFile at `offset`; the end of the file reads as 0 bytes. A failure is
// noted for the layer's Close.
std::ptrdiff_t ReadFileAt(void* context, std::uint8_t* buffer, std::size_t size,
                          std::uint64_t offset) {
  ScoreFileReader& reader = *static_cast<ScoreFileReader*>(context);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
  if (reader.Calls->ReadFile(reader.File, buffer, ask, &got, &at))
    return static_cast<std::ptrdiff_t>(got);
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  if (reader.FirstError == 0) reader.FirstError = error != 0 ? error : ERROR_READ_FAULT;
  return -1;
}

// The file's identity and its last change as the handle sees it: the same volume, file index,
// size and last write, or the file under the name is another one, or was written meanwhile.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh &&
         a.nFileSizeLow == b.nFileSizeLow &&
         a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
         a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime;
}

// What the file under the name is now, against what was read: the same (true), or not, when it
// was written, replaced or removed meanwhile (`changed` set) or cannot be looked at.
bool StillTheFileRead(const FileCalls& calls, const ScoreFilePlace& place, bool& changed) {
  changed = false;
  const HANDLE now = calls.CreateFile(place.Path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (now == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    changed = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool looked = GetFileInformationByHandle(now, &info) != FALSE;
  calls.CloseHandle(now);
  if (!looked) return false;
  changed = !SameFile(info, place.Identity);
  return !changed;
}

// What a name holds after a step of the replace: the file that was read, the new one, some other
// file, nothing, or what cannot be told (the look failed).
enum class Holds : std::uint8_t { Old, New, Other, Nothing, Unknown };

// The same file: the same volume and file index (a rename keeps both).
bool SameIndex(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// A look at `path` that changes nothing and lets every other program go on.
Holds WhatIsAt(const FileCalls& calls, const std::wstring& path,
               const BY_HANDLE_FILE_INFORMATION& old, const BY_HANDLE_FILE_INFORMATION& fresh) {
  const HANDLE file = calls.CreateFile(path.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Holds::Nothing
                                                                          : Holds::Unknown;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool looked = GetFileInformationByHandle(file, &info) != FALSE;
  calls.CloseHandle(file);
  if (!looked) return Holds::Unknown;
  if (SameIndex(info, old)) return Holds::Old;
  if (SameIndex(info, fresh)) return Holds::New;
  return Holds::Other;
}

// The answers that another program holding a file gives; a scanner lets go within moments.
bool Blocked(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// The old file opens for writing and removal, tried again a few times while another program
// blocks it.
bool OpensForReplace(const FileCalls& calls, const std::wstring& path) {
  for (int attempt = 0;; ++attempt) {
    const HANDLE check = calls.CreateFile(path.c_str(), GENERIC_WRITE | DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (check != INVALID_HANDLE_VALUE) {
      calls.CloseHandle(check);
      return true;
    }
    if (!Blocked(GetLastError()) || attempt + 1 >= ReplaceTries) return false;
    calls.Sleep(RetryWaits[attempt]);
  }
}

// The last part of a path: the name the operator sees in the game's folder.
std::wstring NameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The same folder: the same volume and index, looked at directly (no seam: a look that a test's
// failing call must not turn into another answer).
bool SameFolder(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION infos[2];
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    const HANDLE folder = CreateFileW(paths[i]->c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const bool looked = GetFileInformationByHandle(folder, &infos[i]) != FALSE;
    CloseHandle(folder);
    if (!looked) return false;
  }
  return SameIndex(infos[0], infos[1]);
}

// A path as the operator reads it, without the "\\?\" that lifts the length limit.
std::wstring Readable(const std::wstring& path) {
  constexpr std::wstring_view Long = L"\\\\?\\";
  constexpr std::wstring_view LongShare = L"\\\\?\\UNC\\";
  if (path.rfind(LongShare, 0) == 0) return L"\\\\" + path.substr(LongShare.size());
  if (path.rfind(Long, 0) == 0) return path.substr(Long.size());
  return path;
}

// A name in the PC's glyphs, a '?' for each character the PC has none for (a surrogate pair is
// one character): however few of its characters the PC shows, it stays the file's name.
std::string PcName(std::wstring_view name) {
  std::string pc;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char32_t code = name[i];
    const bool pair = code >= 0xD800 && code <= 0xDBFF && i + 1 < name.size() &&
                      name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
    if (pair) code = 0x10000 + ((code - 0xD800) << 10) + (name[++i] - 0xDC00);
    pc += static_cast<char>(console::PcByteOfCharacter(code));
  }
  return pc;
}

// A file of this program's own beside the score file, as the operator finds it: the name alone
// in the current folder, else its full path (the folder a link led to); in the PC's glyphs.
void NameForOperator(FailureReason& name, const std::wstring& path) {
  const std::wstring shown = SameFolder(FolderOf(path), L".") ? NameOf(path) : Readable(path);
  SetReason(name, PcName(shown));
}

// One replace under way: the calls it makes, where it is, the new file and its identity, the old
// file's backup, and what is left beside the name for the operator to hear of.
struct Replacement {
  const FileCalls& Calls;
  const ScoreFilePlace& Place;
  std::wstring Temp;
  std::wstring Backup;
  BY_HANDLE_FILE_INFORMATION NewIdentity;
  BesideFile& Beside;
};

// Removes a file of this run; where the system refuses (a scanner holds it without letting it
// go), the operator hears of it by name, as a copy of `holds`.
void RemoveOurs(const Replacement& r, const std::wstring& path, BesideHolds holds) {
  if (r.Calls.DeleteFile(path.c_str())) return;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  // The old scores are the better news: kept over a copy of the new text.
  if (r.Beside.Holds == BesideHolds::OldText) return;
  r.Beside.Holds = holds;
  NameForOperator(r.Beside.Name, path);
}

// The scores stranded in `path` beside the name, which holds nothing or another program's file.
ReplaceStatus Stranded(const Replacement& r, const std::wstring& path, BesideHolds holds,
                       bool nameTaken) {
  r.Beside.Holds = holds;
  r.Beside.NameTaken = nameTaken;
  NameForOperator(r.Beside.Name, path);
  return ReplaceStatus::Incomplete;
}

// The new file under the name: it gets the old file's attributes where the step did not keep
// them (wine's), and the old copy beside it goes. Should that fail, the old copy stays beside a
// whole new file: nothing is lost.
ReplaceStatus Done(const Replacement& r) {
  const DWORD now = GetFileAttributesW(r.Place.Path.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && (now & SettableAttributes) != KeptAttributes(r.Place)) {
    SetFileAttributesW(r.Place.Path.c_str(), KeptAttributes(r.Place));
  }
  if (!r.Backup.empty()) RemoveOurs(r, r.Backup, BesideHolds::OldText);
  return ReplaceStatus::Replaced;
}

// A move onto a name that holds nothing: never over a file, so that a sibling whose name differs
// only in case, or whatever someone put there meanwhile, is never replaced.
bool MoveInto(const FileCalls& calls, const std::wstring& from, const std::wstring& to) {
  return calls.MoveFileEx(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

// After a step that failed: the files are put right from where they really are. The old file
// under the name: the new one goes. Nothing under it: the new file is moved in, else the old one
// back; where neither moves, the file holding the scores is named and nothing is deleted.
ReplaceStatus Recover(const Replacement& r) {
  const BY_HANDLE_FILE_INFORMATION& old = r.Place.Identity;
  const Holds atName = WhatIsAt(r.Calls, r.Place.Path, old, r.NewIdentity);
  const Holds atTemp = WhatIsAt(r.Calls, r.Temp, old, r.NewIdentity);
  const Holds atBackup =
      r.Backup.empty() ? Holds::Nothing : WhatIsAt(r.Calls, r.Backup, old, r.NewIdentity);
  if (atName == Holds::Old) {
    // With the old file under the name, our copy is no one's only copy, even where a program
    // holding it keeps us from looking at it.
    if (atTemp == Holds::New || atTemp == Holds::Unknown) {
      RemoveOurs(r, r.Temp, BesideHolds::NewText);
    }
    return ReplaceStatus::NotWritten;
  }
  if (atName == Holds::New) return Done(r);
  if (atName == Holds::Nothing) {
    if (atTemp == Holds::New && MoveInto(r.Calls, r.Temp, r.Place.Path)) return Done(r);
    if (atBackup == Holds::Old && MoveInto(r.Calls, r.Backup, r.Place.Path)) {
      if (atTemp == Holds::New) RemoveOurs(r, r.Temp, BesideHolds::NewText);
      return ReplaceStatus::NotWritten;
    }
  }
  // Someone else's file under the name, or neither file would move: the old scores are named
  // where they are, else the new ones.
  if (atBackup == Holds::Old) {
    return Stranded(r, r.Backup, BesideHolds::OldText, atName != Holds::Nothing);
  }
  if (atTemp == Holds::New) {
    if (atName == Holds::Other) {
      // The old file was never moved: someone replaced it meanwhile, and their file stays.
      RemoveOurs(r, r.Temp, BesideHolds::NewText);
      return ReplaceStatus::Changed;
    }
    return Stranded(r, r.Temp, BesideHolds::NewText, atName != Holds::Nothing);
  }
  return ReplaceStatus::Incomplete;
}

// A name for the old file while the new one takes its place: beside it, and free.
bool PickBackup(Replacement& r) {
  for (int attempt = 0; attempt < TempAttempts; ++attempt) {
    r.Backup = r.Place.Folder + L"\\" + std::wstring(BackupPrefix) +
               TempSuffix(static_cast<unsigned>(attempt));
    if (GetFileAttributesW(r.Backup.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND) {
      return true;
    }
  }
  r.Backup.clear();
  return false;
}

// True for the answers of a file system that does not do what ReplaceFileW asks (some network
// and older file systems).
bool ReplaceNotSupported(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The new file renamed over the old one in one step, which leaves one or the other under the
// name at every moment: the old file's attributes are set on it first, its access list is the
// folder's. Only ever over the file under the name, just seen to be the one read.
ReplaceStatus RenameOver(Replacement& r, int tries = ReplaceTries) {
  r.Backup.clear();
  SetFileAttributesW(r.Temp.c_str(), KeptAttributes(r.Place));
  for (int attempt = 0;; ++attempt) {
    if (r.Calls.MoveFileEx(r.Temp.c_str(), r.Place.Path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Done(r);
    }
    if (!Blocked(GetLastError()) || attempt + 1 >= tries) break;
    r.Calls.Sleep(RetryWaits[attempt]);
  }
  return Recover(r);
}

// ReplaceFileW with a backup name: its documented answers then leave every file under a name
// known here (1175 and 1176: both as they were; 1177: the old file under the backup name, the new
// one under its own), and a crash between its renames leaves the old file under the backup name
// for the next run to find. A blocked replace that left everything as it was is tried again. An
// access list that cannot be merged onto the new file (a share that refuses it) does not stop the
// replace; a replace still refused with access denied after the last try, everything as it was,
// is done by the one-step rename instead.
ReplaceStatus ReplaceWithBackup(Replacement& r) {
  if (!PickBackup(r)) {
    RemoveOurs(r, r.Temp, BesideHolds::NewText);
    return ReplaceStatus::NotWritten;
  }
  for (int attempt = 0;; ++attempt) {
    if (r.Calls.ReplaceFile(r.Place.Path.c_str(), r.Temp.c_str(), r.Backup.c_str(),
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return Done(r);
    }
    const DWORD error = GetLastError();
    const bool untouched =
        WhatIsAt(r.Calls, r.Place.Path, r.Place.Identity, r.NewIdentity) == Holds::Old &&
        WhatIsAt(r.Calls, r.Temp, r.Place.Identity, r.NewIdentity) == Holds::New;
    const bool lastTry = attempt + 1 >= ReplaceTries;
    if (untouched && ReplaceNotSupported(error)) return RenameOver(r);
    // A refusal that outlasted the waits is no scanner's: the rename is tried once.
    if (untouched && lastTry && error == ERROR_ACCESS_DENIED) return RenameOver(r, 1);
    if (!untouched || !Blocked(error) || lastTry) break;
    r.Calls.Sleep(RetryWaits[attempt]);
  }
  return Recover(r);
}

// The byte that ends a score file's text wherever it stands.
constexpr char EndOfText = 0x1A;

// The new text over the old one in the open `file`: the room for it asked for first, so that a
// full disk fails before a byte changes; where the old text is longer, a Ctrl-Z after the new one
// ends it until the length is set.
ReplaceStatus WriteOver(const FileCalls& calls, HANDLE file, const ScoreFilePlace& place,
                        std::string_view content, bool (*goesOn)()) {
  BY_HANDLE_FILE_INFORMATION now;
  if (!GetFileInformationByHandle(file, &now)) return ReplaceStatus::NotWritten;
  if (!SameFile(now, place.Identity)) return ReplaceStatus::Changed;
  const std::uint64_t oldLength =
      (static_cast<std::uint64_t>(now.nFileSizeHigh) << 32) | now.nFileSizeLow;
  std::string text(content);
  if (oldLength > text.size()) text += EndOfText;
  if (text.size() > oldLength) {
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(text.size());
    // A file system that reserves nothing says so; only a full disk stops the write here.
    if (!SetFileInformationByHandle(file, FileAllocationInfo, &room, sizeof room) &&
        (GetLastError() == ERROR_DISK_FULL || GetLastError() == ERROR_HANDLE_DISK_FULL)) {
      return ReplaceStatus::NotWritten;
    }
  }
  if (goesOn != nullptr && !goesOn()) return ReplaceStatus::Stopped;
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    DWORD wrote = 0;
    if (!calls.WriteFile(file, text.data() + done, chunk, &wrote, nullptr) || wrote == 0) break;
    done += wrote;
  }
  if (done == 0) return ReplaceStatus::NotWritten;
  if (done != text.size()) return ReplaceStatus::Incomplete;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(content.size());
  if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file) ||
      !calls.FlushFileBuffers(file)) {
    return ReplaceStatus::Incomplete;
  }
  return ReplaceStatus::Replaced;
}

// A file with other names (hard links): every name is meant to see the new text, which only a
// rewrite of the file itself gives; a replace would give the new text to this name alone.
ReplaceStatus RewriteInPlace(const FileCalls& calls, const ScoreFilePlace& place,
                             std::string_view content, bool (*goesOn)()) {
  const HANDLE file = calls.CreateFile(place.Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ReplaceStatus::NotWritten;
  const ReplaceStatus status = WriteOver(calls, file, place, content, goesOn);
  calls.CloseHandle(file);
  return status;
}

}  // namespace

const FileCalls& SystemCalls() {
  static const FileCalls Windows = {CreateFileW,   ::ReadFile,   ::WriteFile, ::FlushFileBuffers,
                                    ::CloseHandle, ReplaceFileW, MoveFileExW, DeleteFileW,
                                    ::Sleep,       CreateMutexW};
  return Windows;
}

// The exact name first; among names that match otherwise, the smallest, as on POSIX.
std::wstring FindScoreFile(bool* variants) {
  std::wstring exact = Wide(ScoreFileName);
  std::wstring found;
  int matches = 0;
  if (variants != nullptr) *variants = false;
  // Every name of the folder, matched here: a plain name may find one match only, and a folder
  // that tells cases apart matches a wildcard with case too.
  const std::wstring pattern = L"*";
  WIN32_FIND_DATAW entry;
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return exact;
  do {
    // The search also matches short (8.3) names; only the name itself counts.
    const std::wstring_view name = entry.cFileName;
    if (!SameIgnoringCase(name, ScoreFileName)) continue;
    ++matches;
    if (found != exact && (found.empty() || name == exact || name < found)) found = name;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  if (variants != nullptr) *variants = matches > 1;
  return found.empty() ? exact : found;
}

// What a file by `name` holds where it is a name of ours, whichever system's run made it: every
// such name is ASCII.
BesideHolds HoldsOfName(std::wstring_view name) {
  std::string ascii;
  for (const wchar_t c : name) {
    if (c <= 0 || c > 0x7E) return BesideHolds::Nothing;
    ascii += static_cast<char>(c);
  }
  return scorefile::HoldsOfName(ascii);
}

// Only this program's own names count, every system's (the operator's SCOREDAT.OLD is theirs);
// an old file moved aside is the better copy to name, as the next run converts it again.
std::wstring FindLeftOver(const std::wstring& folder, BesideHolds& holds) {
  const std::wstring pattern = folder + L"\\*";
  std::wstring backup, fresh;
  WIN32_FIND_DATAW entry;
  holds = BesideHolds::Nothing;
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return {};
  do {
    // The search also matches short (8.3) names; only the name itself counts.
    const std::wstring name = entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const BesideHolds these = HoldsOfName(name);
    if (these == BesideHolds::Nothing) continue;
    const bool old = these == BesideHolds::OldText;
    std::wstring& slot = old ? backup : fresh;
    if (slot.empty() || name < slot) slot = name;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  if (backup.empty() && fresh.empty()) return {};
  holds = backup.empty() ? BesideHolds::NewText : BesideHolds::OldText;
  return folder + L"\\" + (backup.empty() ? fresh : backup);
}

namespace {

// The system's text for `error` in `language` (0: the system's own choice, the UI language
// first), without its line end and final full stop (an ideographic one too); empty where it has
// none in that language.
std::wstring SystemText(DWORD error, DWORD language) {
  std::array<wchar_t, 512> words{};
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                     language, words.data(), static_cast<DWORD>(words.size()), nullptr);
  while (length > 0 &&
         std::wstring_view(L"\r\n .\u3002").find(words[length - 1]) != std::wstring_view::npos)
    --length;
  return std::wstring(words.data(), length);
}

}  // namespace

// A text with a few characters the PC cannot show still reads; one of mostly '?' does not.
std::string ReasonOfTexts(std::initializer_list<std::wstring_view> texts, DWORD error) {
  std::string best;
  std::size_t bestMissing = 0;
  for (std::wstring_view text : texts) {
    if (text.empty()) continue;
    std::string shown;
    std::size_t missing = 0;
    for (wchar_t character : text) {
      std::uint8_t byte = '?';
      if (!console::Cp437Byte(static_cast<char32_t>(character), byte)) ++missing;
      shown += static_cast<char>(byte);
    }
    if (missing == 0) return shown;
    if (missing * 8 <= text.size() && (best.empty() || missing < bestMissing)) {
      best = shown;
      bestMissing = missing;
    }
  }
  return best.empty() ? "Error " + std::to_string(error) : best;
}

// The UI language's text where the PC's glyphs show it; else US English's, which a system in
// another language may not hold; else the number.
void ReasonFromError(FailureReason& reason, DWORD error) {
  const std::wstring own = SystemText(error, 0);
  const std::wstring english = SystemText(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  SetReason(reason, ReasonOfTexts({own, english}, error));
}

namespace {

// The file under the name, opened for reading where it is a file on a disk.
OpenStatus OpenUnderName(ScoreFilePlace& place, ScoreFileReader& reader, FailureReason& reason) {
  const std::wstring name = FindScoreFile(&place.CaseVariants);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // The C library's words, as on POSIX: Windows has none of its own for this.
    SetReason(reason, "Is a directory");
    return OpenStatus::Unreadable;
  }
  // Others may go on reading, writing and even replacing the file while we read it.
  reader.File = reader.Calls->CreateFile(
      name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  reader.FirstError = 0;
  if (reader.File == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return OpenStatus::Missing;
    ReasonFromError(reason, error);
    return OpenStatus::Unreadable;
  }
  // Only a file on a disk is read: no device, pipe or console under the name.
  if (GetFileType(reader.File) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(reader.File, &place.Identity) ||
      (place.Identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reader.Calls->CloseHandle(reader.File);
    reader.File = INVALID_HANDLE_VALUE;
    SetReason(reason, "Not a regular file");
    return OpenStatus::Unreadable;
  }
  place.Path = FullPath(reader.File, name);
  place.Folder = FolderOf(place.Path);
  place.Linked = !SameFolder(place.Folder, L".");
  place.Attributes = place.Identity.dwFileAttributes;
  return OpenStatus::Opened;
}

}  // namespace

// A file of ours beside the name in the current folder, else beside the file it leads to.
void LookBeside(ScoreFilePlace& place, BesideFile& beside) {
  beside = BesideFile{};
  std::wstring left = FindLeftOver(L".", beside.Holds);
  if (left.empty() && place.Linked) left = FindLeftOver(place.Folder, beside.Holds);
  if (!left.empty()) NameForOperator(beside.Name, left);
  place.Beside = left;
}

namespace {

// The lock's name for `folder`: its volume's serial number and its file index, which every path
// to it shares; its full path (lower case, hashed) where the file system gives it no index.
// Empty where the folder cannot be looked at.
std::wstring LockName(const std::wstring& folder) {
  const HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool looked = GetFileInformationByHandle(handle, &info) != FALSE;
  std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (looked && index == 0) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (wchar_t c : FullPath(handle, folder)) {
      if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
      hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ULL;
    }
    index = hash;
  }
  CloseHandle(handle);
  if (!looked) return {};
  std::wstring name = L"Global\\TOLV_UP folder ";
  const auto hex = [&name](std::uint64_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
      name += L"0123456789abcdef"[(value >> shift) & 0xF];
  };
  hex(info.dwVolumeSerialNumber, 8);
  name += L'-';
  hex(index, 16);
  return name;
}

}  // namespace

// A wait of no time: the shared conversion waits between tries on its console's clock, where a
// Ctrl-Break still ends the run.
FolderLock LockFolder(const FileCalls& calls, const std::wstring& folder, HANDLE& mutex) {
  mutex = nullptr;
  const std::wstring name = LockName(folder);
  if (name.empty()) return FolderLock::None;
  const HANDLE made = calls.CreateMutex(nullptr, FALSE, name.c_str());
  if (made == nullptr) {
    return GetLastError() == ERROR_ACCESS_DENIED ? FolderLock::Busy : FolderLock::None;
  }
  // An abandoned mutex is a run that ended without letting go (killed): it is ours now.
  switch (WaitForSingleObject(made, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      mutex = made;
      return FolderLock::Taken;
    case WAIT_TIMEOUT:
      CloseHandle(made);
      return FolderLock::Busy;
    default:
      CloseHandle(made);
      return FolderLock::None;
  }
}

void UnlockFolder(HANDLE& mutex) {
  if (mutex == nullptr) return;
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  mutex = nullptr;
}

// Nothing under the name is the cannot-open case; anything else that cannot be read says why.
OpenStatus OpenScoreFileAt(ScoreFilePlace& place, ScoreFileReader& reader, FailureReason& reason,
                           BesideFile& beside, FolderLocks& locks) {
  beside = BesideFile{};
  if (LockFolder(*reader.Calls, L".", locks.Here) == FolderLock::Busy) return OpenStatus::Busy;
  const OpenStatus status = OpenUnderName(place, reader, reason);
  if (status == OpenStatus::Opened && place.Linked &&
      LockFolder(*reader.Calls, place.Folder, locks.There) == FolderLock::Busy) {
    reader.Calls->CloseHandle(reader.File);
    reader.File = INVALID_HANDLE_VALUE;
    place = ScoreFilePlace{};
    UnlockFolder(locks.Here);
    return OpenStatus::Busy;
  }
  LookBeside(place, beside);
  return status;
}
ReadSource FileSource(ScoreFileReader& reader) { return ReadSource{ReadFileAt, &reader}; }

// Only a copy of the new text by a name of ours (any system's), a file with no other name.
std::ptrdiff_t ReadCopyBeside(const ScoreFilePlace& place, char* buffer, std::size_t size,
                              BY_HANDLE_FILE_INFORMATION& read) {
  if (place.Beside.empty() || HoldsOfName(NameOf(place.Beside)) != BesideHolds::NewText) return -1;
  const HANDLE file = CreateFileW(place.Beside.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  std::size_t got = 0;
  bool whole = GetFileInformationByHandle(file, &read) && read.nNumberOfLinks == 1 &&
               (read.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  while (whole && got < size) {
    DWORD chunk = 0;
    if (!ReadFile(file, buffer + got, static_cast<DWORD>(size - got), &chunk, nullptr)) {
      whole = false;
    } else if (chunk == 0) {
      break;
    }
    got += chunk;
  }
  CloseHandle(file);
  return whole ? static_cast<std::ptrdiff_t>(got) : -1;
}

bool RemoveCopyBeside(const FileCalls& calls, const ScoreFilePlace& place,
                      const BY_HANDLE_FILE_INFORMATION& read) {
  if (place.Beside.empty()) return false;
  const HANDLE file = CreateFileW(place.Beside.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION now;
  const bool same = GetFileInformationByHandle(file, &now) && SameFile(now, read);
  CloseHandle(file);
  return same && calls.DeleteFile(place.Beside.c_str());
}

// Every refusal comes before the old file changes; after that, the answer of each step is
// checked against where the files really are, and nothing is deleted that may be the only copy.
ReplaceStatus ReplaceScoreFileAt(const FileCalls& calls, const ScoreFilePlace& place,
                                 std::string_view content, BesideFile& beside, bool (*goesOn)()) {
  beside = BesideFile{};
  // A read-only file is refused as the game's own writes would be; the replace would clear it.
  const DWORD attributes = GetFileAttributesW(place.Path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return ReplaceStatus::NotWritten;
  }
  // The old file must open for writing and removal now, as the replace needs it: an access list
  // that refuses us, or a program that holds it open without letting others write or remove it,
  // fails here, before anything is created.
  if (!OpensForReplace(calls, place.Path)) return ReplaceStatus::NotWritten;
  if (place.Identity.nNumberOfLinks > 1) return RewriteInPlace(calls, place, content, goesOn);

  Replacement r{calls, place, {}, {}, {}, beside};
  const HANDLE file = CreateTemp(calls, place.Folder, r.Temp);
  if (file == INVALID_HANDLE_VALUE) return ReplaceStatus::NotWritten;
  bool written = WriteAllTo(file, content, calls.WriteFile) && calls.FlushFileBuffers(file) &&
                 GetFileInformationByHandle(file, &r.NewIdentity) != FALSE;
  if (!calls.CloseHandle(file)) written = false;
  bool changed = false;
  ReplaceStatus status = ReplaceStatus::NotWritten;
  // Just before the replace: a file written or replaced by someone else meanwhile keeps their text.
  if (!written || !StillTheFileRead(calls, place, changed)) {
    if (changed) status = ReplaceStatus::Changed;
    RemoveOurs(r, r.Temp, BesideHolds::NewText);
    return status;
  }
  // A break or stop signal that came while the new text was written keeps the old file.
  if (goesOn != nullptr && !goesOn()) {
    RemoveOurs(r, r.Temp, BesideHolds::NewText);
    return ReplaceStatus::Stopped;
  }
  // Where names differ only in case, the old file must keep its name until the new one takes it:
  // once it is gone, the name would find a sibling. A file that a link leads to must never be
  // away from its name either: a crash between the replace's renames would leave the link
  // leading nowhere and the old file beside a target that the next run cannot find.
  if (place.CaseVariants || place.Linked) return RenameOver(r);
  return ReplaceWithBackup(r);
}

namespace {

// The record of the score file of this run: the calls it is read and replaced through, where it
// is, its reader while the reading pass is on, and what the copy beside the name was when it was
// read, for its removal.
struct OpenScoreFile {
  const FileCalls* Calls = nullptr;
  FolderLocks Locks;
  ScoreFilePlace Place;
  ScoreFileReader Reader;
  BY_HANDLE_FILE_INFORMATION CopyRead{};
  bool CopyWasRead = false;
};

// The handle closed; a read that failed on the way is told now, with its reason.
bool Close(OpenFile& opened, FailureReason& reason) {
  OpenScoreFile* file = scorefile::RecordOf<OpenScoreFile>(opened);
  if (file == nullptr) return true;
  ScoreFileReader& reader = file->Reader;
  if (reader.File != INVALID_HANDLE_VALUE) file->Calls->CloseHandle(reader.File);
  reader.File = INVALID_HANDLE_VALUE;
  if (reader.FirstError == 0) return true;
  ReasonFromError(reason, reader.FirstError);
  return false;
}

// The record ends with the handle closed, should the reading pass not have closed it, and the
// folders let go.
void End(void* record) {
  auto* file = static_cast<OpenScoreFile*>(record);
  if (file->Reader.File != INVALID_HANDLE_VALUE) file->Calls->CloseHandle(file->Reader.File);
  UnlockFolder(file->Locks.There);
  UnlockFolder(file->Locks.Here);
  delete file;
}

OpenStatus Open(const void* context, OpenFile& opened, ReadSource& source, FailureReason& reason,
                BesideFile& beside) {
  auto* file = new OpenScoreFile;
  opened = OpenFile(file, End);
  file->Calls = static_cast<const FileCalls*>(context);
  file->Reader.Calls = file->Calls;
  const OpenStatus status = OpenScoreFileAt(file->Place, file->Reader, reason, beside, file->Locks);
  if (status == OpenStatus::Opened) source = FileSource(file->Reader);
  return status;
}

// The file the reading pass opened.
ReplaceStatus Replace(OpenFile& opened, std::string_view content, bool (*goesOn)(),
                      BesideFile& beside) {
  OpenScoreFile* file = scorefile::RecordOf<OpenScoreFile>(opened);
  if (file == nullptr) {
    beside = BesideFile{};
    return ReplaceStatus::NotWritten;
  }
  return ReplaceScoreFileAt(*file->Calls, file->Place, content, beside, goesOn);
}

std::ptrdiff_t ReadBeside(OpenFile& opened, char* buffer, std::size_t size) {
  OpenScoreFile* file = scorefile::RecordOf<OpenScoreFile>(opened);
  if (file == nullptr) return -1;
  const std::ptrdiff_t got = ReadCopyBeside(file->Place, buffer, size, file->CopyRead);
  file->CopyWasRead = got >= 0;
  return got;
}

bool RemoveBeside(OpenFile& opened) {
  const OpenScoreFile* file = scorefile::RecordOf<OpenScoreFile>(opened);
  return file != nullptr && file->CopyWasRead &&
         RemoveCopyBeside(*file->Calls, file->Place, file->CopyRead);
}

}  // namespace

scorefile::FileLayer Layer(const FileCalls& calls) {
  return {&calls, Open, Close, Replace, ReadBeside, RemoveBeside};
}

}  // namespace windows
