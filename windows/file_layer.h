// The score file on a Windows file system: finding it by name whatever its case, opening it for
// the reading pass, and replacing it whole so that a failure or a crash never loses the old one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "scorefile/file_layer.h"
#include "scorefile/score_read.h"

namespace windows {

// The Win32 calls through which the file layer opens, reads, writes, flushes, closes, replaces,
// moves and deletes, the sleep between two tries of a replace that another program blocks, and
// the making of the lock on the score file's folder. Each layer carries its own (Layer): the
// system's in the program, a test's own to make one of them fail.
struct FileCalls {
  HANDLE(WINAPI* CreateFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  BOOL(WINAPI* ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  BOOL(WINAPI* WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE);
  BOOL(WINAPI* CloseHandle)(HANDLE);
  BOOL(WINAPI* ReplaceFile)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);
  BOOL(WINAPI* MoveFileEx)(LPCWSTR, LPCWSTR, DWORD);
  BOOL(WINAPI* DeleteFile)(LPCWSTR);
  void(WINAPI* Sleep)(DWORD);
  HANDLE(WINAPI* CreateMutex)(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR);
};

// The system's calls.
const FileCalls& SystemCalls();

// Where the score file is: the full path that is read and replaced (the file's own, links
// followed, in the case the file system keeps), the folder that holds it (where the temporary
// file goes), and what the file was when it was opened: its attributes, and what tells whether
// the file under the name is still that one when it is replaced. CaseVariants: the folder held
// other names that match without regard to case (it tells cases apart). Linked: the name led to
// a file in another folder.
struct ScoreFilePlace {
  std::wstring Path;
  std::wstring Folder;
  DWORD Attributes = 0;
  BY_HANDLE_FILE_INFORMATION Identity{};
  bool CaseVariants = false;
  bool Linked = false;
  std::wstring Beside;  // the path of a file of ours that Open found beside the name, or empty
};

// The names of the files that a replace puts beside the score file, as in the table of every
// system's names (scorefile/own_names.h): the new text while it is written (this prefix and six
// characters), and the old file while the new one takes its name (the prefix, "old-" and six
// characters). A run cut off in between leaves them for the next.
inline constexpr std::wstring_view TempPrefix = L".scoredat.tlv.";
inline constexpr std::wstring_view BackupPrefix = L".scoredat.tlv.old-";

// How often a replace (or the open before it) that another program blocks is tried, and the
// waits between the tries: a scanner that opens the fresh file lets go within moments.
inline constexpr int ReplaceTries = 5;
inline constexpr DWORD RetryWaits[ReplaceTries - 1] = {50, 100, 200, 400};

// The reading pass's handle, the calls it is opened and read through, and the first failure of a
// read through it.
struct ScoreFileReader {
  const FileCalls* Calls = nullptr;
  HANDLE File = INVALID_HANDLE_VALUE;
  DWORD FirstError = 0;  // 0 while every read went well
};

// The system's words for `error`, as the PC shows them (its glyphs, '?' for a character it has
// none for), without the final full stop: in the UI language where the PC's glyphs show it, else
// in US English.
void ReasonFromError(scorefile::FailureReason& reason, DWORD error);

// The first of `texts` whose every character has a PC glyph, in those glyphs; else the one with
// the fewest characters shown as '?', where at most one in eight is; else "Error `error`".
std::string ReasonOfTexts(std::initializer_list<std::wstring_view> texts, DWORD error);

// The name of the score file in the current folder: "scoredat.tlv" when an entry of exactly that
// name exists, else the smallest name (in UTF-16 order) that matches it without regard to case,
// else "scoredat.tlv". Most Windows file systems match without regard to case themselves; a
// folder that tells cases apart (or wine's view of a Linux one) may hold several such names:
// `variants` is then set.
std::wstring FindScoreFile(bool* variants = nullptr);

// A file that an earlier run of this program on any system left in `folder` (a name of
// scorefile/own_names.h's table, whatever its case where that table allows it): the path of an
// old file moved aside (`holds` OldText), else of a new one (NewText), else empty (Nothing).
std::wstring FindLeftOver(const std::wstring& folder, scorefile::BesideHolds& holds);

// How a run's lock on a folder came out: taken, held by another run, or not to be had (the run
// then goes on without it).
enum class FolderLock : std::uint8_t { Taken, Busy, None };

// The lock that keeps one run of this program at a time on `folder`, without waiting: a named
// mutex of the system's global namespace, named after the folder's volume and file index (so
// that every path to the folder names the one lock), made through `calls`. `mutex` holds it until
// UnlockFolder; the system lets go of it when the process ends, however it ends, and nothing is
// made in the folder. A mutex of another user's run, which this one may not open, is Busy.
FolderLock LockFolder(const FileCalls& calls, const std::wstring& folder, HANDLE& mutex);
void UnlockFolder(HANDLE& mutex);

// The locks a run holds until it ends: on the current folder, and on the folder of the file
// that a link leads to, where that is another one.
struct FolderLocks {
  HANDLE Here = nullptr;
  HANDLE There = nullptr;
};

// Takes the lock on the current folder (Busy where another run holds it), then finds and opens
// the score file for reading into `reader`, through its calls: Opened, Missing (nothing under
// the name), or Unreadable with the reason (no access, held open by a program that lets nobody
// read it, a folder, no file on a disk); for a file that a link leads to, its folder's lock too
// (Busy, with nothing kept open, where another run holds that). Whatever the answer but Busy,
// `beside` names a file that an earlier run left in the current folder, or beside the file a
// link leads to. `locks` holds what was taken, for UnlockFolder.
scorefile::OpenStatus OpenScoreFileAt(ScoreFilePlace& place, ScoreFileReader& reader,
                                      scorefile::FailureReason& reason,
                                      scorefile::BesideFile& beside, FolderLocks& locks);

// A source that reads `reader`'s file through its ReadFile at each offset, noting the first
// failure.
scorefile::ReadSource FileSource(ScoreFileReader& reader);

// Replaces the file at `place` with `content` through `calls`: a temporary file beside it, written, flushed,
// closed, then ReplaceFileW with a backup name beside it, which keeps the old file's identity
// (attributes, access list, streams) and whose every answer leaves each file under a name known
// here. In a folder that tells cases apart, for a file that a link leads to, and where the file
// system cannot replace (or refuses with access denied to the last), the new file is instead
// renamed over the old one in one step, the old attributes set on it first.
// A replace or open that another program blocks is tried again a few times. A file with other
// names (hard links) is rewritten in place instead, so that every name sees the new text: the
// room for it first, the text in one go, the length set, the file flushed.
// NotWritten, with the old file under its name, when the old file cannot be written (read-only,
// refused, held open by another program without sharing) or any step fails and the old file is
// back; Changed, with nothing written, when the file under the name is no longer the one opened;
// Incomplete, with `beside` naming the file that holds the scores, where neither file can be put
// under the name (NameTaken: another program's file is there), and without, where it cannot be
// told where the files are; Stopped, with the old file untouched, when `goesOn` says just before
// the replace that the run has ended. A file of ours that could not be removed (a scanner holds
// it) is named in `beside` whatever the answer. No file that may hold the only copy is ever
// deleted.
scorefile::ReplaceStatus ReplaceScoreFileAt(const FileCalls& calls, const ScoreFilePlace& place,
                                            std::string_view content, scorefile::BesideFile& beside,
                                            bool (*goesOn)() = nullptr);

// Up to `size` bytes of the copy of the new text at `place.Beside` into `buffer`, noting what the
// file is in `read`: their count, or -1 where it is no copy of ours (a backup, a file with other
// names) or cannot be read.
std::ptrdiff_t ReadCopyBeside(const ScoreFilePlace& place, char* buffer, std::size_t size,
                              BY_HANDLE_FILE_INFORMATION& read);

// Removes the copy at `place.Beside` through `calls` where it is still the file `read` describes.
bool RemoveCopyBeside(const FileCalls& calls, const ScoreFilePlace& place,
                      const BY_HANDLE_FILE_INFORMATION& read);

// The layer as the conversion is handed it, making `calls`, which must outlive it and every file
// it opens. Each file it opens is a record of its own: where the file is, its reader, what the
// copy beside it was when it was read.
scorefile::FileLayer Layer(const FileCalls& calls);

}  // namespace windows
