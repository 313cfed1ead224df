// The identity copy: extended attributes listed and given one by one, inode flags, owner and
// permission bits, in the order that keeps each.
#include "linux/identity_copy.h"

#include <linux/fs.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace linuxos {
namespace {

// The inode flags that a file's owner sets (no-dump, no-atime, synchronous writes, ...) and that
// the new file must have as the old one had them.
constexpr int KeptFlags = FS_FL_USER_MODIFIABLE | FS_NOCOW_FL;

// The names of the extended attributes of `fd` (access lists among them), NUL-separated; false
// when they cannot be listed. A file system without attributes has none.
bool ListAttributes(const FileCalls& calls, int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = calls.ListAttributes(fd, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP;
    }
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = calls.ListAttributes(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: an attribute was added meanwhile
  }
}

// True when the NUL-separated `names` hold `name`.
bool HasName(const std::vector<char>& names, const char* name) {
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    if (std::strcmp(names.data() + at, name) == 0) return true;
  }
  return false;
}

// Gives `to` exactly the extended attributes of `from`: the access list and every other one the
// old file has, and none that the new file got from its folder. False when one cannot be given.
bool CopyAttributes(const FileCalls& calls, int from, int to) {
  std::vector<char> theirs, ours;
  if (!ListAttributes(calls, from, theirs) || !ListAttributes(calls, to, ours)) return false;
  for (std::size_t at = 0; at < ours.size(); at += std::strlen(ours.data() + at) + 1) {
    const char* name = ours.data() + at;
    if (!HasName(theirs, name) && calls.RemoveAttribute(to, name) != 0) return false;
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < theirs.size(); at += std::strlen(theirs.data() + at) + 1) {
    const char* name = theirs.data() + at;
    const ssize_t size = calls.GetAttribute(from, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = calls.GetAttribute(from, name, value.data(), value.size());
    if (got < 0) return false;
    if (calls.SetAttribute(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0)
      return false;
  }
  return true;
}

// True for the errors of a file system that keeps no inode flags at all.
bool NoFlagsHere(int error) { return error == ENOTTY || error == EOPNOTSUPP || error == EINVAL; }

// Gives `to` the inode flags that the owner of `from` set on it, and looks that they took; false
// where one cannot be given (the file system or this process does not allow it).
bool CopyFlags(const FileCalls& calls, int from, int to) {
  int theirs = 0, ours = 0;
  if (calls.GetFlags(from, &theirs) != 0) return NoFlagsHere(errno);
  if (calls.GetFlags(to, &ours) != 0) return NoFlagsHere(errno) && (theirs & KeptFlags) == 0;
  const int wanted = (ours & ~KeptFlags) | (theirs & KeptFlags);
  if (wanted != ours && calls.SetFlags(to, wanted) != 0) return false;
  return calls.GetFlags(to, &ours) == 0 && (ours & KeptFlags) == (theirs & KeptFlags);
}

// Gives the new file the old one's owner, group, attributes, permission bits and inode flags, and
// looks that they took; false where this process may not give one of them. The owner goes first:
// changing it clears the set-user-ID and set-group-ID bits and file capabilities, which come back
// after it.
}  // namespace

bool KeepIdentity(const FileCalls& calls, int fd, int old, const struct stat& status) {
  if (calls.ChangeOwner(fd, status.st_uid, status.st_gid) != 0) return false;
  if (!CopyAttributes(calls, old, fd)) return false;
  if (calls.ChangeMode(fd, status.st_mode & 07777) != 0) return false;
  if (!CopyFlags(calls, old, fd)) return false;
  // A set-group-ID bit that the process may not give is dropped without an error.
  struct stat made;
  return calls.Status(fd, &made) == 0 && made.st_uid == status.st_uid &&
         made.st_gid == status.st_gid && (made.st_mode & 07777) == (status.st_mode & 07777);
}

}  // namespace linuxos
