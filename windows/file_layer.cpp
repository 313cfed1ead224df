// The score file on disk on Windows: name matching, an open of files on a disk only, and the
// replacement through a flushed temporary file and ReplaceFileW.
#include "windows/file_layer.h"

#include <algorithm>
#include <array>

namespace scorefile::windows {
namespace {

// The temporary file's name: this prefix and six characters that make it new in its folder.
constexpr std::wstring_view TempPrefix = L".scoredat.tlv.";
constexpr int TempAttempts = 100;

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
    length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) return name;
  }
  return std::wstring(buffer.data(), length);
}

// The folder part of a full path: everything before the last backslash.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// Writes all of `content`, going on after short writes; false on a failing write.
bool WriteAll(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1 << 20));
    DWORD wrote = 0;
    if (!Files.WriteFile(file, content.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
    content.remove_prefix(wrote);
  }
  return true;
}

// Six characters for a temporary name, different at every call.
std::wstring TempSuffix(unsigned attempt) {
  static unsigned counter = 0;
  unsigned long long seed = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
                            (++counter * 0x9E3779B97F4A7C15ULL) ^ attempt;
  constexpr std::wstring_view Letters = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    suffix += Letters[(seed >> 33) % Letters.size()];
  }
  return suffix;
}

// Creates a new, empty temporary file in `folder` for writing; its path goes to `path`.
HANDLE CreateTemp(const std::wstring& folder, std::wstring& path) {
  for (int attempt = 0; attempt < TempAttempts; ++attempt) {
    path = folder + L"\\" + std::wstring(TempPrefix) + TempSuffix(static_cast<unsigned>(attempt));
    const HANDLE file = Files.CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                         nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// True for the answers of a file system that does not do what ReplaceFileW asks (some network
// and older file systems): the file is then moved over instead.
bool ReplaceNotSupported(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

constexpr DWORD MoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// The attributes that a program can set on a file.
constexpr DWORD SettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                     FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

// The new file's attributes: the old file's, and marked for backup (archive), as every file that
// has changed is.
DWORD KeptAttributes(const ScoreFilePlace& place) {
  return (place.Attributes & SettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
}

// Reads through Files.ReadFile at `offset`; the end of the file reads as 0 bytes.
std::ptrdiff_t ReadFileAt(void* context, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
  const HANDLE file = *static_cast<HANDLE*>(context);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
  if (Files.ReadFile(file, buffer, ask, &got, &at)) return static_cast<std::ptrdiff_t>(got);
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

}  // namespace

const FileCalls WindowsFileCalls = {CreateFileW, ::ReadFile, ::WriteFile, ::FlushFileBuffers,
                                    ::CloseHandle, ReplaceFileW, MoveFileExW, DeleteFileW};
FileCalls Files = WindowsFileCalls;

std::wstring FindScoreFile() {
  const std::wstring exact = Wide(ScoreFileName);
  std::wstring found;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileExW(exact.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return exact;
  do {
    // The search also matches short (8.3) names; only the name itself counts.
    const std::wstring_view name = entry.cFileName;
    if (!SameIgnoringCase(name, ScoreFileName)) continue;
    if (name == exact) {
      found = exact;
      break;
    }
    if (found.empty() || name < found) found = name;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found.empty() ? exact : found;
}

HANDLE OpenScoreFileAt(ScoreFilePlace& place) {
  const std::wstring name = FindScoreFile();
  // Others may go on reading, writing and even replacing the file while we read it; a folder
  // does not open this way at all.
  const HANDLE file = Files.CreateFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Files.CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  place.Path = FullPath(file, name);
  place.Folder = FolderOf(place.Path);
  place.Attributes = info.dwFileAttributes;
  return file;
}

ReadSource FileSource(HANDLE* file) { return ReadSource{ReadFileAt, file}; }

bool ReplaceScoreFileAt(const ScoreFilePlace& place, std::string_view content) {
  // A read-only file is refused as the game's own writes would be; the replace would clear it.
  const DWORD attributes = GetFileAttributesW(place.Path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }
  // The old file must open for writing and removal now, as the replace needs it: an access list
  // that refuses us, or a program that holds it open without letting others write or remove it,
  // fails here at once, before anything is created.
  const HANDLE check = Files.CreateFile(place.Path.c_str(), GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (check == INVALID_HANDLE_VALUE) return false;
  Files.CloseHandle(check);

  std::wstring temp;
  const HANDLE file = CreateTemp(place.Folder, temp);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = WriteAll(file, content) && Files.FlushFileBuffers(file);
  if (!Files.CloseHandle(file)) written = false;
  if (written) {
    if (Files.ReplaceFile(place.Path.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) {
      // The replace keeps the old file's attributes; where an implementation does not (wine's),
      // they are set again.
      const DWORD now = GetFileAttributesW(place.Path.c_str());
      if (now != INVALID_FILE_ATTRIBUTES && (now & SettableAttributes) != KeptAttributes(place)) {
        SetFileAttributesW(place.Path.c_str(), KeptAttributes(place));
      }
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
      // The old file is gone already and the new text is whole in the temporary file: it goes in
      // its place. Should that fail too, the temporary file is kept, as the only copy left.
      return Files.MoveFileEx(temp.c_str(), place.Path.c_str(), MoveFlags) != FALSE;
    }
    if (ReplaceNotSupported(error)) {
      // What ReplaceFileW would have kept of the old file, as far as a move can keep it.
      SetFileAttributesW(temp.c_str(), KeptAttributes(place));
      if (Files.MoveFileEx(temp.c_str(), place.Path.c_str(), MoveFlags)) return true;
    }
  }
  Files.DeleteFile(temp.c_str());
  return false;
}

}  // namespace scorefile::windows

namespace scorefile {
namespace {

// The score file of this run: where it is, and its handle while the reading pass is on.
windows::ScoreFilePlace Place;
HANDLE ReadHandle = INVALID_HANDLE_VALUE;

}  // namespace

OpenStatus OpenScoreFile(ReadSource& source) {
  CloseScoreFile();
  Place = windows::ScoreFilePlace{};
  ReadHandle = windows::OpenScoreFileAt(Place);
  if (ReadHandle == INVALID_HANDLE_VALUE) return OpenStatus::NotOpened;
  source = windows::FileSource(&ReadHandle);
  return OpenStatus::Opened;
}

void CloseScoreFile() {
  if (ReadHandle != INVALID_HANDLE_VALUE) windows::Files.CloseHandle(ReadHandle);
  ReadHandle = INVALID_HANDLE_VALUE;
}

bool ReplaceScoreFile(std::string_view content) { return windows::ReplaceScoreFileAt(Place, content); }

}  // namespace scorefile
