// The score file on a Windows file system: finding it by name whatever its case, opening it for
// the reading pass, and replacing it whole so that a failure or a crash never loses the old one.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "scorefile/file_layer.h"
#include "scorefile/score_read.h"

namespace scorefile::windows {

// The Win32 calls through which the file layer opens, reads, writes, flushes, closes, replaces,
// moves and deletes. They are the system's own; tests put their own in to make one of them fail.
struct FileCalls {
  HANDLE(WINAPI* CreateFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  BOOL(WINAPI* ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  BOOL(WINAPI* WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE);
  BOOL(WINAPI* CloseHandle)(HANDLE);
  BOOL(WINAPI* ReplaceFile)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);
  BOOL(WINAPI* MoveFileEx)(LPCWSTR, LPCWSTR, DWORD);
  BOOL(WINAPI* DeleteFile)(LPCWSTR);
};

// The system's calls.
extern const FileCalls WindowsFileCalls;
// The calls in use; WindowsFileCalls unless a test has put others in.
extern FileCalls Files;

// Where the score file is: the full path that is read and replaced (the file's own, links
// followed, in the case the file system keeps), the folder that holds it (where the temporary
// file goes), and the file's attributes when it was opened.
struct ScoreFilePlace {
  std::wstring Path;
  std::wstring Folder;
  DWORD Attributes = 0;
};

// The name of the score file in the current folder: "scoredat.tlv" when an entry of exactly that
// name exists, else the smallest name (in UTF-16 order) that matches it without regard to case,
// else "scoredat.tlv". Most Windows file systems match without regard to case themselves; a
// folder that tells cases apart (or wine's view of a Linux one) may hold several such names.
std::wstring FindScoreFile();

// Finds and opens the score file for reading: a handle, or INVALID_HANDLE_VALUE when there is none
// or it is no file on a disk (a folder, a device).
HANDLE OpenScoreFileAt(ScoreFilePlace& place);

// A source that reads `*file` through Files.ReadFile at each offset.
ReadSource FileSource(HANDLE* file);

// Replaces the file at `place` with `content`: a temporary file beside it, written, flushed,
// closed, then ReplaceFileW, which keeps the old file's attributes and access list; where the
// file system cannot do that, MoveFileExW over it (write-through) with the old attributes. False,
// with the old file untouched and no temporary file left, when the old file cannot be written
// (read-only, refused, held open by another program without sharing) or any step fails.
bool ReplaceScoreFileAt(const ScoreFilePlace& place, std::string_view content);

}  // namespace scorefile::windows
