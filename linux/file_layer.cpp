// The score file on disk: the lock on its folder, name matching, a non-blocking open of regular
// files only at the end of the trusted walk, the files of ours that an earlier run of any system
// left beside it, and the replacement that keeps the file's identity: a flushed temporary file
// renamed over it, or a rewrite in place with its room reserved first.
#include "linux/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "linux/identity_copy.h"
#include "linux/trusted_walk.h"
#include "posix/fd_io.h"
#include "scorefile/own_names.h"

namespace linuxos {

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

// The byte that ends a score file's text wherever it stands.
constexpr char EndOfText = 0x1A;
// How often the walk starts again when the file is swapped between the walk and the open.
constexpr int OpenAttempts = 3;
// The spelling that DOS installations give the file, tried by itself where the folder cannot be
// listed.
constexpr std::string_view CapitalName = "SCOREDAT.TLV";

// Why a link is not followed, and why a name that is there is still no score file.
constexpr std::string_view UntrustedLink = "Link owned by another user";
constexpr std::string_view NoRegularFile = "Not a regular file";
constexpr std::string_view KeptChanging = "The file kept changing while it was opened";

// ASCII letters compared without regard to case; every other byte must be equal.
bool SameIgnoringCase(const char* a, std::string_view b) {
  std::size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i == b.size()) return false;
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == b.size();
}

// The same file, unchanged: what the name must still lead to when the file is replaced.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The system's words for errno.
void ReasonFromErrno(FailureReason& reason, int error) { SetReason(reason, std::strerror(error)); }

// One try at opening the score file for reading: Opened, Missing or Unreadable, or nothing yet
// (false) when the file was swapped for another between the walk and the open.
bool TryOpen(ScoreFilePlace& place, Descriptor& fd, FailureReason& reason, OpenStatus& status) {
  NameBuffer name;
  const int listing = FindScoreFile(name);
  Walk walk;
  const WalkResult walked = WalkTo(walk, name.data());
  status = OpenStatus::Unreadable;
  struct stat reached;
  if (walked.End == WalkEnd::Missing && listing != 0) {
    // A folder that could not be listed may still hold the file under another spelling: that is
    // no sign that there is none.
    ReasonFromErrno(reason, listing);
  } else if (walked.End == WalkEnd::Missing) {
    status = OpenStatus::Missing;
  } else if (walked.End == WalkEnd::Untrusted) {
    SetReason(reason, UntrustedLink);
  } else if (walked.End == WalkEnd::Failed) {
    ReasonFromErrno(reason, walked.Error);
  } else if (fstat(walk.Current.Get(), &reached) != 0) {
    ReasonFromErrno(reason, errno);
  } else if (S_ISDIR(reached.st_mode)) {
    ReasonFromErrno(reason, EISDIR);
  } else if (!S_ISREG(reached.st_mode) || walk.Parent.Get() < 0) {
    // Only a regular file is opened at all, so that no device is touched.
    SetReason(reason, NoRegularFile);
  } else {
    // The non-blocking open and the comparison with what the walk reached keep a FIFO or a link
    // swapped in meanwhile from hanging us or leading us elsewhere.
    const int opened = openat(walk.Parent.Get(), walk.Name.data(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int error = errno;
    fd.Reset(opened);
    if (opened < 0 && error != ELOOP) {
      ReasonFromErrno(reason, error);
    } else if (opened < 0 || fstat(opened, &place.Status) != 0 ||
               place.Status.st_dev != reached.st_dev || place.Status.st_ino != reached.st_ino) {
      fd.Reset();
      return false;
    } else if (fstat(walk.Parent.Get(), &place.FolderStatus) != 0) {
      ReasonFromErrno(reason, errno);
      fd.Reset();
    } else {
      status = OpenStatus::Opened;
      place.Folder = std::move(walk.Parent);
      place.Name = walk.Name;
    }
  }
  return true;
}

// --- Replacing the file ---

// Writes all of `content` from byte `at` of the file on (its first byte unless given), going on
// after short writes. The count of bytes that reached the file, which is all of them unless a
// write failed.
std::size_t WriteAllAt(const FileCalls& calls, int fd, std::string_view content, off_t at = 0) {
  return posix::WriteThrough(content.size(), [&](std::size_t done) {
    return calls.WriteAt(fd, content.data() + done, content.size() - done,
                         at + static_cast<off_t>(done));
  });
}

// True when the name still leads to the file that was read, unchanged, and `old` is that file.
bool StillTheFileRead(const FileCalls& calls, const ScoreFilePlace& place, int old) {
  struct stat now;
  if (calls.StatusAt(place.Folder.Get(), place.Name.data(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (!SameFile(now, place.Status)) return false;
  return calls.Status(old, &now) == 0 && SameFile(now, place.Status);
}

// Flushes the folder so that the rename itself is on disk. Nothing can be undone by now, so a
// failure here changes nothing.
void FlushFolder(const FileCalls& calls, int folder) {
  const int fd = calls.OpenAt(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  calls.Flush(fd);
  calls.Close(fd);
}

// True when the folder is append-only or immutable: a temporary file made there could neither
// take the name nor be removed again. A folder that cannot be asked is tried.
bool FolderKeepsEveryName(const FileCalls& calls, int folder) {
  const int fd = calls.OpenAt(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  int flags = 0;
  const bool keeps =
      calls.GetFlags(fd, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  calls.Close(fd);
  return keeps;
}

// Removes the temporary file; where the folder refuses, its name goes to `leftBehind`, so that
// the operator learns of it.
void RemoveTemp(const FileCalls& calls, int folder, const NameBuffer& temp,
                NameBuffer& leftBehind) {
  if (calls.UnlinkAt(folder, temp.data(), 0) != 0 && errno != ENOENT) leftBehind = temp;
}

// The letters and digits of a temporary file's random characters.
constexpr std::string_view TempLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Creates a new, empty temporary file in `folder` with a random name; its descriptor, or -1.
int CreateTemp(const FileCalls& calls, int folder, NameBuffer& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<unsigned char, scorefile::RandomLength> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
      return -1;
    std::string text(scorefile::NewTextPrefix);
    for (const unsigned char r : random) text += TempLetters[r % TempLetters.size()];
    CopyText(name, text);
    const int fd = calls.OpenAt(folder, name.data(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// How the way through a temporary file ended: done, or not (the old file untouched), or the run
// ended first, or not possible without changing who may use the file or without a rename that
// the file system allows.
enum class Swap : std::uint8_t { Replaced, NotWritten, Changed, Stopped, CannotKeep };

// A rename refused by where the file is, not by what it holds: a file mounted on its own (EBUSY),
// an append-only folder (EPERM), a name on another file system (EXDEV).
bool RenameRefusedHere(int error) { return error == EBUSY || error == EPERM || error == EXDEV; }

// The new text in a temporary file beside the old one, given the old one's identity, flushed,
// and renamed over it once the name is seen to lead to the file that was read and the run is
// seen to go on.
Swap ReplaceThroughTemp(const FileCalls& calls, const ScoreFilePlace& place, int old,
                        std::string_view content, bool (*goesOn)(), NameBuffer& leftBehind) {
  if (FolderKeepsEveryName(calls, place.Folder.Get())) return Swap::CannotKeep;
  NameBuffer temp;
  const int fd = CreateTemp(calls, place.Folder.Get(), temp);
  if (fd < 0) return errno == EACCES || errno == EPERM ? Swap::CannotKeep : Swap::NotWritten;
  Swap result = Swap::NotWritten;
  if (WriteAllAt(calls, fd, content) != content.size()) {
    result = Swap::NotWritten;
  } else if (!KeepIdentity(calls, fd, old, place.Status)) {
    result = Swap::CannotKeep;
  } else if (calls.Flush(fd) == 0) {
    result = Swap::Replaced;
  }
  if (calls.Close(fd) != 0 && result == Swap::Replaced) result = Swap::NotWritten;
  if (result == Swap::Replaced) {
    calls.BeforeLastCheck();
    if (!StillTheFileRead(calls, place, old)) {
      result = Swap::Changed;
    } else if (goesOn != nullptr && !goesOn()) {
      result = Swap::Stopped;
    } else if (calls.RenameAt(place.Folder.Get(), temp.data(), place.Folder.Get(),
                              place.Name.data()) != 0) {
      result = RenameRefusedHere(errno) ? Swap::CannotKeep : Swap::NotWritten;
    } else {
      FlushFolder(calls, place.Folder.Get());
      return Swap::Replaced;
    }
  }
  RemoveTemp(calls, place.Folder.Get(), temp, leftBehind);
  return result;
}

// The largest file this process may write (RLIMIT_FSIZE); a write past it fails part way.
off_t LargestFile() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<off_t>(limit.rlim_cur);
}

// The file that grew by a tail written first, cut back to the old text's length: NotWritten, the
// old file byte for byte, once that is done; else the file holds the old text, a Ctrl-Z and part
// of the new one, which the operator must hear of as a file changed part way. The flush after
// the cut is a courtesy: a tail that reaches the disk all the same follows the Ctrl-Z, which
// ends the old text where it always ended.
ReplaceStatus CutBack(const FileCalls& calls, int old, off_t oldLength) {
  if (calls.SetLength(old, oldLength) != 0) return ReplaceStatus::Incomplete;
  calls.Flush(old);
  return ReplaceStatus::NotWritten;
}

// The new text over the old one in the same file, which keeps everything about it: the room for
// the whole text made sure of first, so that a full disk, a quota or a file size limit fails
// before a byte changes, then the text in one write, the length set, and the file flushed.
ReplaceStatus RewriteInPlace(const FileCalls& calls, const ScoreFilePlace& place, int old,
                             std::string_view content, bool (*goesOn)()) {
  calls.BeforeLastCheck();
  if (!StillTheFileRead(calls, place, old)) return ReplaceStatus::Changed;
  const off_t length = static_cast<off_t>(content.size());
  const off_t oldLength = place.Status.st_size;
  // Where the old file is longer, a Ctrl-Z after the new text ends the text there until the
  // length is set: a crash in between leaves the new text, not the new one with the old one's
  // end behind it. The Ctrl-Z falls on one of the old file's own bytes, so it needs no room.
  std::string text(content);
  if (oldLength > length) text += EndOfText;
  // Reserved room does not count against the file size limit: the limit is looked at by itself.
  const off_t largest = LargestFile();
  if (largest >= 0 && static_cast<off_t>(text.size()) > largest) return ReplaceStatus::NotWritten;
  bool tailFirst = false;
  if (calls.Reserve(old, FALLOC_FL_KEEP_SIZE, 0, length) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) return ReplaceStatus::NotWritten;
    // The file system reserves no room (FUSE, NFSv3): what lies beyond the old file's end is
    // written there first, which takes the room the ordinary way.
    tailFirst = length > oldLength;
  }
  if (goesOn != nullptr && !goesOn()) return ReplaceStatus::Stopped;
  if (tailFirst) {
    // A Ctrl-Z on the first byte past the old end keeps the old text reading as it did, however
    // few lines it has, until the front is written over it.
    std::string tail(content.substr(static_cast<std::size_t>(oldLength)));
    tail.front() = EndOfText;
    if (WriteAllAt(calls, old, tail, oldLength) != tail.size() || calls.Flush(old) != 0) {
      return CutBack(calls, old, oldLength);
    }
  }
  const std::size_t wrote = WriteAllAt(calls, old, text);
  if (wrote == 0) return tailFirst ? CutBack(calls, old, oldLength) : ReplaceStatus::NotWritten;
  if (wrote != text.size()) return ReplaceStatus::Incomplete;
  if (calls.SetLength(old, length) != 0 || calls.Flush(old) != 0) return ReplaceStatus::Incomplete;
  return ReplaceStatus::Replaced;
}

// The score file open for the reading pass, the calls it is read through, and the errno of its
// first failing read, kept for the message that tells it.
struct FileReader {
  Descriptor Fd;
  const FileCalls* Calls = nullptr;
  int Error = 0;
};

// The reading pass's source: reads through the layer's ReadAt, going on after interruptions.
std::ptrdiff_t ReadFileAt(void* context, std::uint8_t* buffer, std::size_t size,
                          std::uint64_t offset) {
  FileReader& reader = *static_cast<FileReader*>(context);
  for (;;) {
    const ssize_t got =
        reader.Calls->ReadAt(reader.Fd.Get(), buffer, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && reader.Error == 0) reader.Error = errno != 0 ? errno : EIO;
    return got;
  }
}

// openat with its mode always given, so that it fits the seam's plain function pointer.
int OpenAtWithMode(int folder, const char* name, int flags, mode_t mode) {
  return openat(folder, name, flags, mode);
}

// The inode flags through their ioctls, as plain functions for the seam.
int GetInodeFlags(int fd, int* flags) { return ioctl(fd, FS_IOC_GETFLAGS, flags); }
int SetInodeFlags(int fd, int flags) { return ioctl(fd, FS_IOC_SETFLAGS, &flags); }

// Nothing to do before the last look: the seam's point for tests.
void NothingBeforeLastCheck() {}

// flock, whose result the seam takes as it is.
int LockDescriptor(int fd, int operation) { return flock(fd, operation); }

}  // namespace

const FileCalls& SystemCalls() {
  static constexpr FileCalls Linux = {
      pread,         OpenAtWithMode, fstat,
      fstatat,       fchown,         fchmod,
      flistxattr,    fgetxattr,      fsetxattr,
      fremovexattr,  fallocate,      pwrite,
      ftruncate,     fsync,          close,
      renameat,      unlinkat,       GetInodeFlags,
      SetInodeFlags, LockDescriptor, NothingBeforeLastCheck,
  };
  return Linux;
}

int FindScoreFile(NameBuffer& name) {
  CopyText(name, ScoreFileName);
  struct stat entry;
  if (lstat(name.data(), &entry) == 0 || errno != ENOENT) return 0;
  DIR* directory = opendir(".");
  if (directory == nullptr) {
    // A folder that may be entered but not listed (mode 711): the one other spelling in use is
    // asked for by name.
    const int listing = errno;
    NameBuffer capitals;
    CopyText(capitals, CapitalName);
    if (lstat(capitals.data(), &entry) == 0 || errno != ENOENT) {
      name = capitals;
      return 0;
    }
    return listing;
  }
  bool found = false;
  while (const dirent* item = readdir(directory)) {
    if (!SameIgnoringCase(item->d_name, ScoreFileName)) continue;
    if (!found || std::strcmp(item->d_name, name.data()) < 0) found = CopyText(name, item->d_name);
  }
  closedir(directory);
  return 0;
}

OpenStatus OpenScoreFileAt(ScoreFilePlace& place, Descriptor& fd, FailureReason& reason) {
  fd.Reset();
  OpenStatus status = OpenStatus::Unreadable;
  for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
    if (TryOpen(place, fd, reason, status)) return status;
  }
  SetReason(reason, KeptChanging);
  return OpenStatus::Unreadable;
}

void ForgetPlace(ScoreFilePlace& place) { place = ScoreFilePlace{}; }

ReplaceStatus ReplaceScoreFileAt(const FileCalls& calls, const ScoreFilePlace& place,
                                 std::string_view content, bool (*goesOn)(),
                                 NameBuffer& leftBehind) {
  leftBehind[0] = '\0';
  // Opening the old file for writing is the one true test that this process may change it; the
  // descriptor serves the rewrite in place and the copy of its attributes.
  const int old = calls.OpenAt(place.Folder.Get(), place.Name.data(),
                               O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (old < 0) {
    // Gone, or a link put in its place, is a change; anything else is a refusal.
    return errno == ENOENT || errno == ELOOP ? ReplaceStatus::Changed : ReplaceStatus::NotWritten;
  }
  struct stat now;
  ReplaceStatus result = ReplaceStatus::NotWritten;
  if (calls.Status(old, &now) != 0) {
    result = ReplaceStatus::NotWritten;
  } else if (!SameFile(now, place.Status)) {
    result = ReplaceStatus::Changed;
  } else if (now.st_nlink > 1 && now.st_uid == place.FolderStatus.st_uid) {
    // Every name of the file is meant to see the new text, and its owner owns this folder, so
    // the name is no link that someone else put to the file.
    result = RewriteInPlace(calls, place, old, content, goesOn);
  } else {
    switch (ReplaceThroughTemp(calls, place, old, content, goesOn, leftBehind)) {
      case Swap::Replaced:
        result = ReplaceStatus::Replaced;
        break;
      case Swap::NotWritten:
        result = ReplaceStatus::NotWritten;
        break;
      case Swap::Changed:
        result = ReplaceStatus::Changed;
        break;
      case Swap::Stopped:
        result = ReplaceStatus::Stopped;
        break;
      case Swap::CannotKeep:
        // A file with other names in a folder of another owner may be a link to someone else's
        // file: writing it in place would write theirs.
        result = now.st_nlink > 1 ? ReplaceStatus::NotWritten
                                  : RewriteInPlace(calls, place, old, content, goesOn);
        break;
    }
  }
  calls.Close(old);
  return result;
}

// Only a name that one of this program's replaces makes, on a regular file, counts: nothing else
// in the folder (the operator's SCOREDAT.OLD among them) is taken for ours.
BesideHolds FindLeftOver(int folder, NameBuffer& found) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return BesideHolds::Nothing;
  DIR* directory = fdopendir(fd);
  if (directory == nullptr) {
    close(fd);
    return BesideHolds::Nothing;
  }
  BesideHolds holds = BesideHolds::Nothing;
  while (const dirent* item = readdir(directory)) {
    const BesideHolds these = scorefile::HoldsOfName(item->d_name);
    // An old file outweighs a new text, as the one the scores were read from.
    if (these == BesideHolds::Nothing || (holds == BesideHolds::OldText && these != holds)) {
      continue;
    }
    struct stat status;
    if (fstatat(dirfd(directory), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    if (these != holds || std::strcmp(item->d_name, found.data()) < 0) {
      if (CopyText(found, item->d_name)) holds = these;
    }
  }
  closedir(directory);
  return holds;
}

// A descriptor of the folder's own to lock, so that the lock is on an open file description that
// nothing else of the run closes. EWOULDBLOCK is another run's lock; any other refusal (a network
// file system that locks only files open for writing, one that takes no locks, a folder that
// cannot be read) leaves the run without one, as before there were locks.
FolderLock LockFolder(const FileCalls& calls, int folder, Descriptor& lock) {
  lock.Reset(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.Get() < 0) return FolderLock::None;
  if (calls.Lock(lock.Get(), LOCK_EX | LOCK_NB) == 0) return FolderLock::Taken;
  const int error = errno;
  lock.Reset();
  return error == EWOULDBLOCK ? FolderLock::Busy : FolderLock::None;
}

// The current directory's own files are named alone, as the operator sees them with `ls -a`; a
// folder elsewhere (where a link led) by the path the system gives it.
void NameForOperator(int folder, const char* name, FailureReason& out) {
  struct stat there, here;
  if (folder == AT_FDCWD || (fstat(folder, &there) == 0 && stat(".", &here) == 0 &&
                             there.st_dev == here.st_dev && there.st_ino == here.st_ino)) {
    SetReason(out, name);
    return;
  }
  std::array<char, PATH_MAX> path{};
  const std::string link = "/proc/self/fd/" + std::to_string(folder);
  const ssize_t length = readlink(link.c_str(), path.data(), path.size() - 1);
  if (length <= 0) {
    SetReason(out, name);
    return;
  }
  std::string full(path.data(), static_cast<std::size_t>(length));
  if (full.back() != '/') full += '/';
  SetReason(out, full + name);
}

namespace {

// The copy of the new text that Open found beside the name, whichever system's run made it: its
// folder (the score file's, held by the record's place), its name, and what it was when
// ReadBeside read it.
struct LeftCopy {
  NameBuffer Name{};
  struct stat Status {};
  bool Read = false;
};

// The record of the score file of this run: the locks on the current folder and on the folder of
// the file a link leads to (where that is another), the calls it is read and replaced through,
// where it is, its reader while the reading pass is on, and the copy beside it.
struct OpenScoreFile {
  Descriptor HereLock, ThereLock;
  const FileCalls* Calls = nullptr;
  ScoreFilePlace Place;
  FileReader Reader;
  LeftCopy Left;
};

// A copy of ours as Open found it: a regular file with no other name, owned by the running user
// or by the score file's owner (whom the copy of the identity makes its owner).
bool LooksOurs(const OpenScoreFile& file, const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1 &&
         (status.st_uid == geteuid() || status.st_uid == file.Place.Status.st_uid);
}

std::ptrdiff_t ReadBeside(OpenFile& opened, char* buffer, std::size_t size) {
  OpenScoreFile* file = scorefile::RecordOf<OpenScoreFile>(opened);
  if (file == nullptr) return -1;
  LeftCopy& left = file->Left;
  left.Read = false;
  if (file->Place.Folder.Get() < 0 || left.Name[0] == '\0') return -1;
  Descriptor fd(openat(file->Place.Folder.Get(), left.Name.data(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0 || fstat(fd.Get(), &left.Status) != 0 || !LooksOurs(*file, left.Status)) {
    return -1;
  }
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd.Get(), buffer + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  left.Read = true;
  return static_cast<std::ptrdiff_t>(got);
}

// Only the file that was read, unchanged since: the same inode, size and last change.
bool RemoveBeside(OpenFile& opened) {
  const OpenScoreFile* file = scorefile::RecordOf<OpenScoreFile>(opened);
  if (file == nullptr || !file->Left.Read) return false;
  const LeftCopy& left = file->Left;
  const int folder = file->Place.Folder.Get();
  struct stat now;
  if (fstatat(folder, left.Name.data(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !LooksOurs(*file, now) ||
      now.st_dev != left.Status.st_dev || now.st_ino != left.Status.st_ino ||
      now.st_size != left.Status.st_size || now.st_mtim.tv_sec != left.Status.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != left.Status.st_mtim.tv_nsec) {
    return false;
  }
  return file->Calls->UnlinkAt(folder, left.Name.data(), 0) == 0;
}

bool Close(OpenFile& opened, FailureReason& reason) {
  OpenScoreFile* file = scorefile::RecordOf<OpenScoreFile>(opened);
  if (file == nullptr) return true;
  file->Reader.Fd.Reset();
  if (file->Reader.Error == 0) return true;
  ReasonFromErrno(reason, file->Reader.Error);
  return false;
}

// True where `lock` is a descriptor of the folder that `status` describes.
bool LocksFolder(const Descriptor& lock, const struct stat& status) {
  struct stat locked;
  return lock.Get() >= 0 && fstat(lock.Get(), &locked) == 0 && locked.st_dev == status.st_dev &&
         locked.st_ino == status.st_ino;
}

// The current folder is locked before anything is looked at, and the folder of a link's target
// as well once the walk has found it; a file of ours is looked for wherever the score file is
// (that folder among them), and in the current directory where there is none to be read.
OpenStatus Open(const void* context, OpenFile& opened, ReadSource& source, FailureReason& reason,
                BesideFile& beside) {
  OpenScoreFile& file = scorefile::MakeRecord<OpenScoreFile>(opened);
  file.Calls = static_cast<const FileCalls*>(context);
  file.Reader.Calls = file.Calls;
  beside = BesideFile{};
  if (LockFolder(*file.Calls, AT_FDCWD, file.HereLock) == FolderLock::Busy) {
    return OpenStatus::Busy;
  }
  const OpenStatus status = OpenScoreFileAt(file.Place, file.Reader.Fd, reason);
  if (status == OpenStatus::Opened && !LocksFolder(file.HereLock, file.Place.FolderStatus) &&
      LockFolder(*file.Calls, file.Place.Folder.Get(), file.ThereLock) == FolderLock::Busy) {
    file.Reader.Fd.Reset();
    ForgetPlace(file.Place);
    file.HereLock.Reset();
    return OpenStatus::Busy;
  }
  if (status == OpenStatus::Opened) source = ReadSource{ReadFileAt, &file.Reader};
  const int folder = status == OpenStatus::Opened ? file.Place.Folder.Get() : AT_FDCWD;
  NameBuffer left;
  beside.Holds = FindLeftOver(folder, left);
  if (beside.Holds != BesideHolds::Nothing) {
    NameForOperator(folder, left.data(), beside.Name);
    if (status == OpenStatus::Opened && beside.Holds == BesideHolds::NewText) {
      file.Left.Name = left;
    }
  }
  return status;
}

// A rename replaces in one step: no file is ever left stranded beside the name, only a temporary
// file that the folder would not let go.
ReplaceStatus Replace(OpenFile& opened, std::string_view content, bool (*goesOn)(),
                      BesideFile& beside) {
  beside = BesideFile{};
  OpenScoreFile* file = scorefile::RecordOf<OpenScoreFile>(opened);
  if (file == nullptr || file->Place.Folder.Get() < 0) return ReplaceStatus::NotWritten;
  NameBuffer left{};
  const ReplaceStatus status = ReplaceScoreFileAt(*file->Calls, file->Place, content, goesOn, left);
  if (left[0] != '\0') {
    beside.Holds = BesideHolds::NewText;
    NameForOperator(file->Place.Folder.Get(), left.data(), beside.Name);
  }
  ForgetPlace(file->Place);
  return status;
}

}  // namespace

scorefile::FileLayer Layer(const FileCalls& calls) {
  return {&calls, Open, Close, Replace, ReadBeside, RemoveBeside};
}

}  // namespace linuxos
