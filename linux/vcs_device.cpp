// The virtual console device: frames written into the console's screen device, the cursor through
// its header, cursor visibility, keys and the PC speaker through the console's tty.
#include "linux/vcs_device.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "posix/fd_io.h"

namespace console {
namespace {

inline constexpr int HeaderBytes = 4;
inline constexpr long PitRate = 1193180;  // the speaker timer's input clock in Hz
// Unchanged cells between two changed ones that are written along rather than starting a new write.
inline constexpr int MergeGapCells = 8;

constexpr char HideCursor[] = "\x1b[?25l";
constexpr char ShowCursor[] = "\x1b[?25h";

// pread that retries after signals and short reads; the bytes read, or -1.
ssize_t ReadFully(int fd, std::uint8_t* bytes, std::size_t length, off_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, bytes + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

// The header's four bytes: rows, columns, cursor column, cursor row.
bool ReadScreenDeviceHeader(int screenFd, ScreenDeviceHeader& header) {
  std::uint8_t bytes[HeaderBytes];
  if (ReadFully(screenFd, bytes, HeaderBytes, 0) != HeaderBytes) return false;
  if (bytes[0] == 0 || bytes[1] == 0) return false;
  header = ScreenDeviceHeader{bytes[0], bytes[1], bytes[2], bytes[3]};
  return true;
}

// Opens the device on the console: signals installed, the tty in raw mode, and the crash
// restore (speaker off, modes back, cursor visible) registered.
VirtualConsoleDevice::VirtualConsoleDevice(int screenFd, int ttyFd, bool ownsTty, ScreenDeviceHeader header)
    : ScreenFd(screenFd), TtyFd(ttyFd), OwnsTty(ownsTty), Console(header) {
  signals::Install();
  if (!EnterRawMode(Input, TtyFd)) AttachRawInput(Input, TtyFd);
  Emergency.SpeakerFd = TtyFd;
  Emergency.ModesFd = Input.ModesSaved ? TtyFd : -1;
  Emergency.Modes = Input.Saved;
  Emergency.OutputFd = TtyFd;
  Emergency.Length = sizeof ShowCursor - 1;
  std::copy_n(ShowCursor, Emergency.Length, Emergency.Bytes);
  signals::RegisterEmergency(&Emergency);
}

// The same exit path as Finish, for a run that never reached it.
VirtualConsoleDevice::~VirtualConsoleDevice() {
  Exit();
  close(ScreenFd);
  if (OwnsTty) close(TtyFd);
}

// The model takes the console's top-left 80 x 25 cells and its cursor; cells that the console
// does not have stay as the model gives them (blank).
void VirtualConsoleDevice::LoadScreen(Screen& screen) {
  ScreenDeviceHeader header;
  if (ReadScreenDeviceHeader(ScreenFd, header)) Console = header;
  const int rows = std::min(Console.Rows, Rows);
  const int columns = std::min(Console.Columns, Columns);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(columns) * 2);
  ShownValid = true;
  for (int r = 0; r < rows; ++r) {
    const off_t offset = HeaderBytes + static_cast<off_t>(r) * Console.Columns * 2;
    const ssize_t got = ReadFully(ScreenFd, bytes.data(), bytes.size(), offset);
    if (got != static_cast<ssize_t>(bytes.size())) {
      ShownValid = false;  // what the console shows there is unknown: write it all on the first frame
      continue;
    }
    for (int c = 0; c < columns; ++c) screen.Cells[r][c] = Cell{bytes[2 * c], bytes[2 * c + 1]};
  }
  for (int r = 0; r < Rows; ++r) Shown[r] = screen.Cells[r];
  screen.CursorColumn = std::min(Console.CursorColumn, Columns - 1) + 1;
  screen.CursorRow = std::min(Console.CursorRow, Rows - 1) + 1;
  ShownCursorColumn = screen.CursorColumn;
  ShownCursorRow = screen.CursorRow;
  Found = Console;
  Loaded = screen;
}

// Brings the console up to date with the frame: only what differs from what it shows is written;
// after a resize, everything.
void VirtualConsoleDevice::Draw(const Screen& screen) {
  if (Finished) return;
  if (signals::TakeResize()) FollowResize();
  WriteFrame(screen);
}

// The console changed its size: the whole visible part is written anew.
void VirtualConsoleDevice::FollowResize() {
  ScreenDeviceHeader header;
  if (!ReadScreenDeviceHeader(ScreenFd, header)) return;
  if (header.Rows != Console.Rows || header.Columns != Console.Columns) ShownValid = false;
  Console = header;
}

// One frame: hide the cursor first if the model hides it, then the changed cells, the cursor's
// place, and show the cursor last if the model shows it.
void VirtualConsoleDevice::WriteFrame(const Screen& screen) {
  const bool hidden = CursorHidden(screen);
  if (hidden && !ShownHidden) {
    WriteTty(HideCursor, sizeof HideCursor - 1);
    ShownHidden = true;
    ShowWritten = false;
  }
  const bool all = !ShownValid;
  const bool written = WriteCells(screen, all);
  WriteCursor(screen, all);
  if (all && written) ShownValid = true;
  if (!hidden && ShownHidden) {
    WriteTty(ShowCursor, sizeof ShowCursor - 1);
    ShownHidden = false;
    ShowWritten = true;
  }
}

// Writes the cells that differ from what the console shows (every visible cell when `all`), a run
// of nearby cells per write. Runs join across rows only where rows lie end to end in the device,
// that is where the console is no wider than the model: cells beyond column 80 are never written.
// True when every write went through.
bool VirtualConsoleDevice::WriteCells(const Screen& screen, bool all) {
  const int rows = std::min(Console.Rows, Rows);
  const int columns = std::min(Console.Columns, Columns);
  const bool rowsJoin = Console.Columns <= Columns;
  bool written = true;
  std::vector<std::uint8_t> run;
  long long runStart = 0;         // offset of the run's first byte
  int runRow = 0, runColumn = 0;  // the run's first cell
  // Writes the run; the cells it covers count as shown only once it went through whole.
  auto flushRun = [&] {
    if (run.empty()) return;
    if (WriteRun(runStart, run)) {
      int r = runRow, c = runColumn;
      for (std::size_t i = 0; i < run.size(); i += 2) {
        Shown[r][c] = Cell{run[i], run[i + 1]};
        if (++c == columns) c = 0, ++r;
      }
    } else {
      written = false;
    }
    run.clear();
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Cell& cell = screen.Cells[r][c];
      const Cell& shown = Shown[r][c];
      if (!all && cell.Character == shown.Character && cell.Attribute == shown.Attribute) continue;
      const long long offset = HeaderBytes + (static_cast<long long>(r) * Console.Columns + c) * 2;
      const long long runEnd = runStart + static_cast<long long>(run.size());
      if (!run.empty() && offset - runEnd <= MergeGapCells * 2 && (r == runRow || rowsJoin)) {
        // The unchanged cells in between go along: they hold what the console shows already.
        for (long long index = (runEnd - HeaderBytes) / 2; index < (offset - HeaderBytes) / 2; ++index) {
          const Cell& between = screen.Cells[index / Console.Columns][index % Console.Columns];
          run.push_back(between.Character);
          run.push_back(between.Attribute);
        }
      } else {
        flushRun();
        runStart = offset;
        runRow = r;
        runColumn = c;
      }
      run.push_back(cell.Character);
      run.push_back(cell.Attribute);
    }
  }
  flushRun();
  return written;
}

// Puts the console's cursor where the model has it, within the console, through the header.
// A cursor that the model has not moved stays where it is, even beyond the model's 80 x 25.
void VirtualConsoleDevice::WriteCursor(const Screen& screen, bool always) {
  if (!always && screen.CursorColumn == ShownCursorColumn && screen.CursorRow == ShownCursorRow) return;
  const int column = std::min(screen.CursorColumn - 1, Console.Columns - 1);
  const int row = std::min(screen.CursorRow - 1, Console.Rows - 1);
  if (PlaceCursor(column, row)) {
    ShownCursorColumn = screen.CursorColumn;
    ShownCursorRow = screen.CursorRow;
  }
}

// Moves the console's cursor to `column`, `row` (from 0) through the header bytes 2 and 3.
bool VirtualConsoleDevice::PlaceCursor(int column, int row) {
  const std::vector<std::uint8_t> place{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
  if (!WriteRun(2, place)) return false;
  Console.CursorColumn = column;
  Console.CursorRow = row;
  return true;
}

// pwrite of one run of bytes, through signals and short writes; false when it did not all go.
bool VirtualConsoleDevice::WriteRun(long long offset, const std::vector<std::uint8_t>& bytes) {
  ++Writes;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(ScreenFd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes a control sequence to the tty, through signals and short writes.
void VirtualConsoleDevice::WriteTty(const char* bytes, std::size_t length) {
  WriteAll(TtyFd, std::string_view(bytes, length));
}

// Blocks for a key; a signal (a resize among them) wakes the wait without one, and the console
// looks at it and hands over a frame.
Key VirtualConsoleDevice::ReadKey() {
  Key key;
  if (!ReadRawKey(Input, key)) return Key{KeyKind::None, 0};
  return key;
}

// Ctrl-C typed ahead: taken, with every key typed ahead.
bool VirtualConsoleDevice::TakeBreak() { return TakeRawBreak(Input); }

// The PC speaker through the console; where the console refuses it, its bell. 0 silences it.
void VirtualConsoleDevice::Tone(unsigned hz) {
  if (hz == 0) {
    if (!ToneSounding) return;
    ioctl(TtyFd, KIOCSOUND, 0);
    ToneSounding = false;
    return;
  }
  if (!SpeakerRefused) {
    const long divisor = std::max(1L, PitRate / static_cast<long>(hz));
    if (ioctl(TtyFd, KIOCSOUND, divisor) == 0) {
      ToneSounding = true;
      return;
    }
    SpeakerRefused = true;
  }
  Bell();
}

// The console's own short beep.
void VirtualConsoleDevice::Bell() { WriteTty("\a", 1); }

// The last frame: the model as the run left it (after Ctrl-Break too: "^C" on the program's
// screen, as on a PC), or the screen as found when a signal stopped the run. Then the exit path.
void VirtualConsoleDevice::Finish(const Screen& screen, const RunEnd& end, std::string_view) {
  if (Finished) return;
  Finished = true;
  if (signals::TakeResize()) FollowResize();
  if (end.Kind == EndKind::Signal) {
    WriteFrame(Loaded);
    // The cursor exactly where it was found, also where that lies beyond the model.
    const bool sameSize = Console.Rows == Found.Rows && Console.Columns == Found.Columns;
    if (sameSize && (Console.CursorColumn != Found.CursorColumn || Console.CursorRow != Found.CursorRow)) {
      PlaceCursor(Found.CursorColumn, Found.CursorRow);
    }
  } else {
    WriteFrame(screen);
  }
  Exit();
}

// The one exit path: speaker silent, keys typed ahead dropped so that the shell does not run
// them, the tty's modes back, the cursor visible. Idempotent.
void VirtualConsoleDevice::Exit() {
  if (Exited) return;
  Exited = true;
  Tone(0);
  DropTypedAhead(Input);
  LeaveRawMode(Input);
  // The cursor is left visible even where it was hidden before the run, unless the last frame
  // has just shown it.
  if (!ShowWritten) WriteTty(ShowCursor, sizeof ShowCursor - 1);
  signals::RegisterEmergency(nullptr);
}

// Opens a screen device for reading and writing and reads its header; -1 when either fails.
int OpenScreenDevice(const char* path, ScreenDeviceHeader& header) {
  const int fd = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (!ReadScreenDeviceHeader(fd, header)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The device on a given screen device and tty (the tty stays the caller's).
std::unique_ptr<VirtualConsoleDevice> OpenVirtualConsoleDeviceAt(const char* screenPath, int ttyFd) {
  ScreenDeviceHeader header;
  const int screenFd = OpenScreenDevice(screenPath, header);
  if (screenFd < 0) return nullptr;
  return std::make_unique<VirtualConsoleDevice>(screenFd, ttyFd, false, header);
}

// The device on the console that is standard input and our controlling terminal, if it is one.
std::unique_ptr<Device> OpenVirtualConsoleDevice() {
  struct stat st {};
  if (fstat(0, &st) != 0 || !S_ISCHR(st.st_mode)) return nullptr;
  const unsigned number = minor(st.st_rdev);
  if (major(st.st_rdev) != 4 || number < 1 || number > 63) return nullptr;
  if (tcgetsid(0) < 0) return nullptr;  // not our controlling terminal
  // A console that a graphical program has taken shows no text cells.
  int mode = KD_TEXT;
  if (ioctl(0, KDGETMODE, &mode) == 0 && mode != KD_TEXT) return nullptr;
  char path[32];
  std::snprintf(path, sizeof path, "/dev/vcsa%u", number);
  ScreenDeviceHeader header;
  const int screenFd = OpenScreenDevice(path, header);
  if (screenFd < 0) return nullptr;
  // Standard input may be open for reading only; the tty itself is opened again for writing.
  int ttyFd = -1;
  if ((fcntl(0, F_GETFL) & O_ACCMODE) == O_RDWR) {
    ttyFd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  } else {
    std::snprintf(path, sizeof path, "/dev/tty%u", number);
    ttyFd = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
  }
  if (ttyFd < 0) {
    close(screenFd);
    return nullptr;
  }
  return std::make_unique<VirtualConsoleDevice>(screenFd, ttyFd, true, header);
}

}  // namespace console
