// The score file on a Linux file system: finding it by name, opening it for the reading pass at
// the end of the trusted walk (trusted_walk.h), replacing it so that whoever could use it before
// still can: through a temporary file given the old one's identity (identity_copy.h) and a rename
// where that keeps it, else by a rewrite in place with the room reserved first; and the temporary
// files that an earlier run left beside it. Every call that writes goes through a seam.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "linux/descriptor.h"
#include "scorefile/file_layer.h"
#include "scorefile/score_read.h"

namespace linuxos {

// The system calls through which the file layer reads the score file and writes it anew, in
// either way: each layer carries its own (Layer), the Linux calls in the program; tests give
// theirs to make one of them fail, to stop the process at any one of them, or to act at the
// moment just before the file is replaced.
struct FileCalls {
  ssize_t (*ReadAt)(int fd, void* buffer, std::size_t size, off_t offset);           // pread
  int (*OpenAt)(int folder, const char* name, int flags, mode_t mode);               // openat
  int (*Status)(int fd, struct stat* status);                                        // fstat
  int (*StatusAt)(int folder, const char* name, struct stat* status, int flags);     // fstatat
  int (*ChangeOwner)(int fd, uid_t owner, gid_t group);                              // fchown
  int (*ChangeMode)(int fd, mode_t mode);                                            // fchmod
  ssize_t (*ListAttributes)(int fd, char* names, std::size_t size);                  // flistxattr
  ssize_t (*GetAttribute)(int fd, const char* name, void* value, std::size_t size);  // fgetxattr
  int (*SetAttribute)(int fd, const char* name, const void* value, std::size_t size,
                      int flags);                                                   // fsetxattr
  int (*RemoveAttribute)(int fd, const char* name);                                 // fremovexattr
  int (*Reserve)(int fd, int mode, off_t offset, off_t length);                     // fallocate
  ssize_t (*WriteAt)(int fd, const void* buffer, std::size_t size, off_t offset);   // pwrite
  int (*SetLength)(int fd, off_t length);                                           // ftruncate
  int (*Flush)(int fd);                                                             // fsync
  int (*Close)(int fd);                                                             // close
  int (*RenameAt)(int fromFolder, const char* from, int toFolder, const char* to);  // renameat
  int (*UnlinkAt)(int folder, const char* name, int flags);                         // unlinkat
  int (*GetFlags)(int fd, int* flags);  // ioctl FS_IOC_GETFLAGS
  int (*SetFlags)(int fd, int flags);   // ioctl FS_IOC_SETFLAGS
  int (*Lock)(int fd, int operation);   // flock, of the score file's folder
  // Called once the new text is ready (the temporary file flushed, or the old file open for
  // writing), just before the last look at the file under the name. Does nothing.
  void (*BeforeLastCheck)();
};

// The Linux calls.
const FileCalls& SystemCalls();

// Where the score file is and what it was when it was opened: the folder that holds its name
// (kept open, so that the replacement happens there even if the folder is renamed meanwhile),
// the name in it, and the file's and the folder's status.
struct ScoreFilePlace {
  Descriptor Folder;
  NameBuffer Name{};
  struct stat Status {};
  struct stat FolderStatus {};
};

// The name of the score file in the current directory: "scoredat.tlv" when an entry of exactly that
// name exists, else the smallest name in byte order that matches it without regard to case, else
// "scoredat.tlv". A folder that cannot be listed is asked for "SCOREDAT.TLV" directly; when that is
// not there either, the listing's errno is the result (0 otherwise).
int FindScoreFile(NameBuffer& name);

// Finds and opens the score file for reading. Links are followed one at a time, and each only
// when it belongs to the running user, to root, or to the owner of what it leads to. Opened with
// `fd` and `place` set, or Missing, or Unreadable with `reason`.
scorefile::OpenStatus OpenScoreFileAt(ScoreFilePlace& place, Descriptor& fd,
                                      scorefile::FailureReason& reason);

// Closes the folder that `place` holds open.
void ForgetPlace(ScoreFilePlace& place);

// Replaces the file at `place` with `content`. The temporary file and the rename are used where
// the new file can be given the old one's owner, group, permission bits, access list and
// attributes, unless the file has other names and its owner owns this folder (then every name is
// meant to see the new text); elsewhere the file is rewritten in place, except a file with other
// names in a folder of another owner, which may be someone's link to a third party's file and is
// then not written at all. A rename that the file system refuses (a file mounted on its own, a
// folder that takes no removal, another file system) sends the text in place as well. Just before
// the replacement the file under the name must still be the one that was read, and `goesOn` (when
// given) must say that the run goes on. A temporary file that could not be removed is named in
// `leftBehind` (empty otherwise).
scorefile::ReplaceStatus ReplaceScoreFileAt(const FileCalls& calls, const ScoreFilePlace& place,
                                            std::string_view content, bool (*goesOn)(),
                                            NameBuffer& leftBehind);

// The name of a file of ours that an earlier run of this program on any system left in `folder`
// (a descriptor, or AT_FDCWD; scorefile/own_names.h), and what it holds: an old file moved aside
// outweighs a new text, and of each the smallest name counts. Nothing when there is none.
scorefile::BesideHolds FindLeftOver(int folder, NameBuffer& name);

// How a run's lock on a folder came out: taken, held by another run, or not to be had where the
// file system takes no lock (the run then goes on without it).
enum class FolderLock : std::uint8_t { Taken, Busy, None };

// An exclusive lock on the folder itself (`folder`, a descriptor or AT_FDCWD), without waiting,
// through `calls`' Lock on a descriptor of its own that `lock` keeps: it lasts while that is open,
// and the system lets go of it however the process ends. Nothing is made in the folder.
FolderLock LockFolder(const FileCalls& calls, int folder, Descriptor& lock);

// `name` in `folder` as the operator is told it: the name alone in the current directory, else
// the folder's path before it.
void NameForOperator(int folder, const char* name, scorefile::FailureReason& out);

// The layer as the conversion is handed it, making `calls`, which must outlive it and every file
// it opens. Each file it opens is a record of its own: the folder held open, the name, the
// reader, the copy of ours beside it.
scorefile::FileLayer Layer(const FileCalls& calls);

}  // namespace linuxos
