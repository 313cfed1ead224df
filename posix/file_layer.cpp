// The score file on disk: name matching, a non-blocking open of regular files only, and the
// replacement through a flushed temporary file and a rename.
#include "posix/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scorefile::posix {
namespace {

// mkstemp with the descriptor closed on exec.
int PosixCreateTemp(char* pathTemplate) { return mkostemp(pathTemplate, O_CLOEXEC); }

// The prefix of the temporary file's name; six random characters follow it.
constexpr const char* TempPattern = ".scoredat.tlv.XXXXXX";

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

// Copies `text` into `out` with its terminating NUL; false when it does not fit.
template <std::size_t N>
bool CopyText(std::array<char, N>& out, std::string_view text) {
  if (text.size() >= N) return false;
  std::memcpy(out.data(), text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// Puts `place.Path` and `place.Directory` for the entry `name`: the name itself in ".", or for a
// symbolic link the fully resolved target and the directory that holds it.
bool SetPlace(ScoreFilePlace& place, const char* name) {
  struct stat entry;
  if (lstat(name, &entry) != 0) return false;
  if (!S_ISLNK(entry.st_mode)) return CopyText(place.Path, name) && CopyText(place.Directory, ".");
  if (realpath(name, place.Path.data()) == nullptr) return false;
  const std::string_view path = place.Path.data();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return CopyText(place.Directory, ".");
  return CopyText(place.Directory, slash == 0 ? std::string_view("/") : path.substr(0, slash));
}

// Writes all of `content`, going on after short writes; false on a failing write.
bool WriteAll(int fd, std::string_view content) {
  const char* next = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t wrote = Files.Write(fd, next, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    next += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// Gives the new file the old one's owner and group (as root only) and permission bits. The owner
// goes first: changing it clears the set-user-ID and set-group-ID bits that the mode then restores.
bool KeepModeAndOwner(int fd, const struct stat& old) {
  if (geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0) return false;
  return fchmod(fd, old.st_mode & 07777) == 0;
}

// Flushes the directory so that the rename itself is on disk. Nothing can be undone by now, so a
// failure here changes nothing.
void FlushDirectory(const char* directory) {
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  Files.Flush(fd);
  close(fd);
}

// Reads through Files.ReadAt, going on after interruptions.
std::ptrdiff_t ReadFileAt(void* context, std::uint8_t* buffer, std::size_t size,
                          std::uint64_t offset) {
  const int fd = *static_cast<int*>(context);
  for (;;) {
    const ssize_t got = Files.ReadAt(fd, buffer, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

}  // namespace

const FileCalls PosixFileCalls = {PosixCreateTemp, pread, write, fsync, rename};
FileCalls Files = PosixFileCalls;

void FindScoreFile(std::array<char, NAME_MAX + 1>& name) {
  CopyText(name, ScoreFileName);
  struct stat entry;
  if (lstat(name.data(), &entry) == 0 || errno != ENOENT) return;
  DIR* directory = opendir(".");
  if (directory == nullptr) return;
  bool found = false;
  while (const dirent* item = readdir(directory)) {
    if (!SameIgnoringCase(item->d_name, ScoreFileName)) continue;
    if (!found || std::strcmp(item->d_name, name.data()) < 0) found = CopyText(name, item->d_name);
  }
  closedir(directory);
}

int OpenScoreFileAt(ScoreFilePlace& place) {
  std::array<char, NAME_MAX + 1> name;
  FindScoreFile(name);
  if (!SetPlace(place, name.data())) return -1;
  // Only a regular file is opened at all, so that no device is touched; the non-blocking open and
  // the second look at what was opened keep a FIFO or a file swapped in meanwhile from hanging us.
  struct stat before;
  if (stat(place.Path.data(), &before) != 0 || !S_ISREG(before.st_mode)) return -1;
  const int fd = open(place.Path.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &place.Status) != 0 || !S_ISREG(place.Status.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

ReadSource FileSource(int* fd) { return ReadSource{ReadFileAt, fd}; }

bool ReplaceScoreFileAt(const ScoreFilePlace& place, std::string_view content) {
  // Creating the file anew fails where the old one may not be written; the rename alone would
  // replace a read-only file.
  if (faccessat(AT_FDCWD, place.Path.data(), W_OK, AT_EACCESS) != 0) return false;
  std::array<char, PATH_MAX> temp;
  const int length =
      std::snprintf(temp.data(), temp.size(), "%s/%s", place.Directory.data(), TempPattern);
  if (length < 0 || static_cast<std::size_t>(length) >= temp.size()) return false;
  const int fd = Files.CreateTemp(temp.data());
  if (fd < 0) return false;
  bool written = WriteAll(fd, content) && KeepModeAndOwner(fd, place.Status) && Files.Flush(fd) == 0;
  if (close(fd) != 0) written = false;
  if (written && Files.Rename(temp.data(), place.Path.data()) == 0) {
    FlushDirectory(place.Directory.data());
    return true;
  }
  unlink(temp.data());
  return false;
}

}  // namespace scorefile::posix

namespace scorefile {
namespace {

// The score file of this run: where it is, and its descriptor while the reading pass is on.
posix::ScoreFilePlace Place;
int OpenFd = -1;

}  // namespace

OpenStatus OpenScoreFile(ReadSource& source) {
  CloseScoreFile();
  Place = posix::ScoreFilePlace{};
  OpenFd = posix::OpenScoreFileAt(Place);
  if (OpenFd < 0) return OpenStatus::NotOpened;
  source = posix::FileSource(&OpenFd);
  return OpenStatus::Opened;
}

void CloseScoreFile() {
  if (OpenFd >= 0) close(OpenFd);
  OpenFd = -1;
}

bool ReplaceScoreFile(std::string_view content) { return posix::ReplaceScoreFileAt(Place, content); }

}  // namespace scorefile
