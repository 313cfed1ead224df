// The score file on a POSIX file system: finding it by name, opening it for the reading pass, and
// replacing it whole through a temporary file so that a failure or a crash never loses the old one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <climits>
#include <cstddef>
#include <string_view>

#include "scorefile/file_layer.h"
#include "scorefile/score_read.h"

namespace scorefile::posix {

// The calls through which the file layer creates, reads, writes, flushes and renames. They are the
// POSIX calls; tests put their own in to make one of them fail.
struct FileCalls {
  int (*CreateTemp)(char* pathTemplate);  // mkstemp: opens a new file for writing, fills in XXXXXX
  ssize_t (*ReadAt)(int fd, void* buffer, std::size_t size, off_t offset);  // pread
  ssize_t (*Write)(int fd, const void* buffer, std::size_t size);            // write
  int (*Flush)(int fd);                                                      // fsync
  int (*Rename)(const char* from, const char* to);                           // rename
};

// The POSIX calls.
extern const FileCalls PosixFileCalls;
// The calls in use; PosixFileCalls unless a test has put others in.
extern FileCalls Files;

// Where the score file is: the path that is read and replaced, the directory that holds it (where
// the temporary file goes and what is flushed after the rename), and what the open found it to be.
struct ScoreFilePlace {
  std::array<char, PATH_MAX> Path{};
  std::array<char, PATH_MAX> Directory{};
  struct stat Status {};
};

// The name of the score file in the current directory: "scoredat.tlv" when an entry of exactly that
// name exists, else the smallest name in byte order that matches it without regard to case, else
// "scoredat.tlv".
void FindScoreFile(std::array<char, NAME_MAX + 1>& name);

// Finds and opens the score file for reading: a descriptor, or -1 when there is none or it is no
// regular file. A symbolic link is followed to its target, which becomes the place.
int OpenScoreFileAt(ScoreFilePlace& place);

// A source that reads `*fd` through Files.ReadAt.
ReadSource FileSource(int* fd);

// Replaces the file at `place` with `content`: a temporary file beside it, written, given the old
// file's permission bits (and owner and group when run as root), flushed, closed and renamed over
// it, then the directory flushed. False, with the old file untouched and no temporary file left,
// when any step before the rename fails or the old file is not writable for this process.
bool ReplaceScoreFileAt(const ScoreFilePlace& place, std::string_view content);

}  // namespace scorefile::posix
