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
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "console/changed_runs.h"
#include "posix/fd_io.h"
#include "posix/system_encoding.h"

namespace linuxos {

using console::Cell;
using console::CellGrid;
using console::CellRows;
using console::CellRun;
using console::Columns;
using console::CursorHidden;
using console::Device;
using console::EndKind;
using console::ForEachCell;
using console::Key;
using console::KeyKind;
using console::LayOutText;
using console::OutsideText;
using console::Rows;
using console::RunEnd;
using console::RunRules;
using console::Screen;

namespace {

inline constexpr int HeaderBytes = 4;
inline constexpr long PitRate = 1193180;  // the speaker timer's input clock in Hz
// A tone lasts until the next tick, the next change of the clock's second. The kernel is asked to
// let it sound until a little past that change and then to silence the speaker itself, so that a
// kill during the tone leaves the speaker silent soon after, whatever happens to us.
inline constexpr long TonePastTickMs = 250;
// A tone still sounding this long before the kernel would end it is asked for anew: no wait of a
// tone lasts that long unless the run was stopped and continued, or the clock held back.
inline constexpr long RenewBeforeEndMs = 100;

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

// The bytes of `run` of `cells` as the screen device holds them: character, attribute, cell after
// cell.
std::vector<std::uint8_t> RunBytes(const CellRows& cells, const CellRun& run) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(run.Length) * 2);
  ForEachCell(run, cells.Width(), [&](int r, int c) {
    bytes.push_back(cells.Row(r)[c].Character);
    bytes.push_back(cells.Row(r)[c].Attribute);
  });
  return bytes;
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

// The console's size as the tty has it, where the screen device holds exactly that many cells:
// the header's column count stops at 255, while a framebuffer console may be wider (320 or 480
// columns on a large display). The header's own size stands where the tty gives none that fits.
bool ReadConsoleSize(int screenFd, int ttyFd, ScreenDeviceHeader& header) {
  if (!ReadScreenDeviceHeader(screenFd, header)) return false;
  winsize size{};
  if (ttyFd < 0 || ioctl(ttyFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return true;
  if (size.ws_row == header.Rows && size.ws_col == header.Columns) return true;
  // The data ends right after the last cell of a console of that size.
  const off_t end = HeaderBytes + static_cast<off_t>(size.ws_row) * size.ws_col * 2;
  std::uint8_t probe[2];
  if (pread(screenFd, probe, 1, end - 1) == 1 && pread(screenFd, probe, 1, end) == 0) {
    header.Rows = size.ws_row;
    header.Columns = size.ws_col;
  }
  return true;
}

// Opens the device on the console: signals installed, the tty in raw mode, and the restore of the
// crash and stop handlers (speaker off, modes back, cursor visible; raw mode again after a stop)
// registered. LoadScreen adds the cells as found for a stop.
VirtualConsoleDevice::VirtualConsoleDevice(int screenFd, int ttyFd, bool ownsTty,
                                           ScreenDeviceHeader header)
    : ScreenFd(screenFd), TtyFd(ttyFd), OwnsTty(ownsTty), Console(header) {
  posix::signals::Install();
  ReadConsoleSize(ScreenFd, TtyFd, Console);
  if (!posix::EnterRawMode(Input, TtyFd)) posix::AttachRawInput(Input, TtyFd);
  Input.Encoding = &posix::SystemEncoding();
  Emergency.SpeakerFd = TtyFd;
  Emergency.SpeakerOff = KIOCSOUND;
  Emergency.ModesFd = Input.ModesSaved ? TtyFd : -1;
  Emergency.Modes = Input.Saved;
  Emergency.HasRunModes = Input.RawOn;
  Emergency.RunModes = Input.Raw;
  Emergency.OutputFd = TtyFd;
  Emergency.Length = sizeof ShowCursor - 1;
  std::copy_n(ShowCursor, Emergency.Length, Emergency.Bytes);
  posix::signals::RegisterEmergency(&Emergency);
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
  if (ReadConsoleSize(ScreenFd, TtyFd, header)) Console = header;
  const int rows = std::min(Console.Rows, Rows);
  const int columns = std::min(Console.Columns, Columns);
  const std::size_t rowBytes = static_cast<std::size_t>(columns) * 2;
  FoundCells.assign(rowBytes * static_cast<std::size_t>(rows), 0);
  bool whole = true;
  ShownValid = true;
  for (int r = 0; r < rows; ++r) {
    const off_t offset = HeaderBytes + static_cast<off_t>(r) * Console.Columns * 2;
    std::uint8_t* bytes = FoundCells.data() + rowBytes * static_cast<std::size_t>(r);
    const ssize_t got = ReadFully(ScreenFd, bytes, rowBytes, offset);
    if (got != static_cast<ssize_t>(rowBytes)) {
      // What the console shows there is unknown: write it all on the first frame.
      ShownValid = false;
      whole = false;
      continue;
    }
    // Each cell is its character and attribute bytes, in turn.
    const std::uint8_t* pair = bytes;
    for (int c = 0; c < columns; ++c, pair += 2) screen.Cells[r][c] = Cell{pair[0], pair[1]};
  }
  for (int r = 0; r < Rows; ++r) Shown[r] = screen.Cells[r];
  screen.CursorColumn = std::min(Console.CursorColumn, Columns - 1) + 1;
  screen.CursorRow = std::min(Console.CursorRow, Rows - 1) + 1;
  ShownCursorColumn = screen.CursorColumn;
  ShownCursorRow = screen.CursorRow;
  Found = Console;
  Loaded = screen;
  FoundCursor[0] = static_cast<std::uint8_t>(Found.CursorColumn);
  FoundCursor[1] = static_cast<std::uint8_t>(Found.CursorRow);
  if (!whole) FoundCells.clear();  // a stop then leaves the cells alone rather than guess them
  PrepareStopRestore();
}

// The cells as found and the cursor as found, for the stop handler to put back while the run is
// stopped; none once the console has another size than it had at start.
void VirtualConsoleDevice::PrepareStopRestore() {
  posix::signals::RegisterEmergency(
      nullptr);  // the record must not change while a handler may read it
  Emergency.PatchFd = -1;
  Emergency.PatchCount = 0;
  const bool sameSize = Console.Rows == Found.Rows && Console.Columns == Found.Columns;
  if (sameSize && !FoundCells.empty()) {
    const int rows = std::min(Found.Rows, Rows);
    const std::size_t rowBytes = FoundCells.size() / static_cast<std::size_t>(rows);
    for (int r = 0; r < rows && Emergency.PatchCount + 1 < Emergency.Patches.size(); ++r) {
      Emergency.Patches[Emergency.PatchCount++] = posix::signals::BytesAt{
          HeaderBytes + static_cast<off_t>(r) * Found.Columns * 2,
          FoundCells.data() + rowBytes * static_cast<std::size_t>(r), rowBytes};
    }
    Emergency.Patches[Emergency.PatchCount++] =
        posix::signals::BytesAt{2, FoundCursor, sizeof FoundCursor};
    Emergency.PatchFd = ScreenFd;
  }
  if (!Exited) posix::signals::RegisterEmergency(&Emergency);
}

// Brings the console up to date with the frame: only what differs from what it shows is written;
// after a resize, everything.
void VirtualConsoleDevice::Draw(const Screen& screen) {
  if (Finished) return;
  FollowSignals();
  WriteFrame(screen);
}

// A resize, or the run going on after a stop: during the stop the console showed the cells as
// found, and whatever was written there since, with the cursor shown; all of it is written anew.
void VirtualConsoleDevice::FollowSignals() {
  const bool resized = posix::signals::TakeResize();
  const bool resumed = posix::signals::TakeResume();
  if (resized || resumed) FollowResize();
  if (resumed) {
    ShownValid = false;
    ShownHidden = false;
    ShowWritten = true;
  }
}

// The console may have changed its size: the whole visible part is written anew, and a stop no
// longer puts the cells as found back.
void VirtualConsoleDevice::FollowResize() {
  ScreenDeviceHeader header;
  if (!ReadConsoleSize(ScreenFd, TtyFd, header)) return;
  const bool sizeChanged = header.Rows != Console.Rows || header.Columns != Console.Columns;
  Console = header;
  if (sizeChanged) {
    ShownValid = false;
    PrepareStopRestore();
  }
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
// The cells of a run count as shown only once it went through whole. True when every write did.
bool VirtualConsoleDevice::WriteCells(const Screen& screen, bool all) {
  const int rows = std::min(Console.Rows, Rows);
  const int columns = std::min(Console.Columns, Columns);
  const RunRules rules{all, Console.Columns <= Columns};
  const CellRows now(screen.Cells, rows, columns);
  bool written = true;
  for (const CellRun& run : ChangedRuns(now, CellRows(Shown, rows, columns), rules)) {
    const long long offset =
        HeaderBytes + (static_cast<long long>(run.Row) * Console.Columns + run.Column) * 2;
    if (WriteRun(offset, RunBytes(now, run))) {
      ForEachCell(run, columns, [&](int r, int c) { Shown[r][c] = screen.Cells[r][c]; });
    } else {
      written = false;
    }
  }
  return written;
}

// Puts the console's cursor where the model has it, within the console, through the header.
// A cursor that the model has not moved stays where it is, even beyond the model's 80 x 25.
void VirtualConsoleDevice::WriteCursor(const Screen& screen, bool always) {
  if (!always && screen.CursorColumn == ShownCursorColumn && screen.CursorRow == ShownCursorRow)
    return;
  const int column = std::min(screen.CursorColumn - 1, Console.Columns - 1);
  const int row = std::min(screen.CursorRow - 1, Console.Rows - 1);
  if (PlaceCursor(column, row)) {
    ShownCursorColumn = screen.CursorColumn;
    ShownCursorRow = screen.CursorRow;
  }
}

// Moves the console's cursor to `column`, `row` (from 0) through the header bytes 2 and 3, which
// reach 255 at most.
bool VirtualConsoleDevice::PlaceCursor(int column, int row) {
  column = std::min(column, 255);
  row = std::min(row, 255);
  const std::vector<std::uint8_t> place{static_cast<std::uint8_t>(column),
                                        static_cast<std::uint8_t>(row)};
  if (!WriteRun(2, place)) return false;
  Console.CursorColumn = column;
  Console.CursorRow = row;
  return true;
}

// pwrite of one run of bytes, through signals and short writes; false when it did not all go.
bool VirtualConsoleDevice::WriteRun(long long offset, const std::vector<std::uint8_t>& bytes) {
  ++Writes;
  return posix::WriteAllAt(ScreenFd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
}

// Writes a control sequence to the tty, through signals and short writes.
void VirtualConsoleDevice::WriteTty(const char* bytes, std::size_t length) {
  posix::WriteAll(TtyFd, std::string_view(bytes, length));
}

// Blocks for a key; a signal (a resize among them) wakes the wait without one, and the console
// looks at it and hands over a frame.
Key VirtualConsoleDevice::ReadKey() {
  Key key;
  if (!posix::ReadRawKey(Input, key)) return Key{KeyKind::None, 0};
  return key;
}

// Ctrl-C typed ahead: taken, with every key typed ahead. Asked at every poll of a wait, which is
// where a tone that sounds is kept going.
bool VirtualConsoleDevice::TakeBreak() {
  RenewTone();
  return posix::TakeRawBreak(Input);
}

namespace {

// Milliseconds on the monotonic clock.
long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Milliseconds until the time of day's second next changes (the zone moves whole minutes, so the
// seconds of local time change with those of the system's time).
long MsToNextSecond() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return 1000 - static_cast<long>(now.tv_nsec / 1000000);
}

}  // namespace

// The PC speaker through the console, as a tone that the kernel ends by itself just after the next
// tick; where the console refuses it, its bell. 0 silences it at once.
void VirtualConsoleDevice::Tone(unsigned hz) {
  if (hz == 0) {
    if (!ToneSounding) return;
    ioctl(TtyFd, KIOCSOUND, 0);
    ToneSounding = false;
    return;
  }
  if (!SpeakerRefused) {
    ToneDivisor = std::clamp(PitRate / static_cast<long>(hz), 1L, 0xFFFFL);
    if (SoundTone()) {
      ToneSounding = true;
      return;
    }
    SpeakerRefused = true;
  }
  Bell();
}

// One tone of ToneDivisor until a little past the next tick; false when the console refuses it.
bool VirtualConsoleDevice::SoundTone() {
  ToneSince = NowMs();
  ToneLength = MsToNextSecond() + TonePastTickMs;
  return ioctl(TtyFd, KDMKTONE, (ToneLength << 16) | ToneDivisor) == 0;
}

// A tone that has sounded for a while is asked for again, so that it lasts as long as its wait.
void VirtualConsoleDevice::RenewTone() {
  if (ToneSounding && NowMs() - ToneSince >= ToneLength - RenewBeforeEndMs) SoundTone();
}

// The console's own short beep.
void VirtualConsoleDevice::Bell() { WriteTty("\a", 1); }

// In the system's encoding, which the console's own text is written in.
void VirtualConsoleDevice::LateLine(std::string_view line) {
  Device::LateLine(OutsideText(posix::SystemEncoding(), line));
}

// The last frame: the model as the run left it (after Ctrl-Break too: "^C" on the program's
// screen, as on a PC), or the screen as found when a signal stopped the run. On a console of
// another size than the model, the text that closes a normal run (the farewell) goes where the
// operator's cursor really stood, which may lie beyond the model's 80 x 25 or on the last row of a
// smaller console, with the whole console scrolling.
// Then the exit path.
void VirtualConsoleDevice::Finish(const Screen& screen, const RunEnd& end,
                                  std::string_view trailing, const Screen& before) {
  if (Finished) return;
  Finished = true;
  FollowSignals();
  // On a console larger than the model the cursor may stand beyond it; on a smaller one the text
  // would land in rows the console does not have. Either way the console itself takes it.
  const bool otherSize = Console.Rows != Rows || Console.Columns != Columns;
  const bool sameSize = Console.Rows == Found.Rows && Console.Columns == Found.Columns;
  const bool atOperatorsCursor =
      before.CursorColumn == Loaded.CursorColumn && before.CursorRow == Loaded.CursorRow;
  if (end.Kind == EndKind::Normal && otherSize && sameSize && !trailing.empty() &&
      atOperatorsCursor) {
    WriteFrame(before);
    if (!WriteTrailing(trailing, screen.TextAttribute)) WriteFrame(screen);
  } else if (end.Kind == EndKind::Signal) {
    WriteFrame(Loaded);
    // The cursor exactly where it was found, also where that lies beyond the model.
    if (sameSize &&
        (Console.CursorColumn != Found.CursorColumn || Console.CursorRow != Found.CursorRow)) {
      PlaceCursor(Found.CursorColumn, Found.CursorRow);
    }
  } else {
    WriteFrame(screen);
  }
  Exit();
}

// `trailing` written on the whole console from the operator's cursor as found, laid out as the
// console writes text (glyphs in `attribute`, a wrap at the console's last column, a line end past
// its last row scrolling every row up), and only the cells it changed sent. The cursor ends after
// the text. False, with nothing written, when the console cannot be read.
bool VirtualConsoleDevice::WriteTrailing(std::string_view trailing, std::uint8_t attribute) {
  const int rows = Console.Rows;
  const int columns = Console.Columns;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rows) *
                                  static_cast<std::size_t>(columns) * 2);
  if (ReadFully(ScreenFd, bytes.data(), bytes.size(), HeaderBytes) !=
      static_cast<ssize_t>(bytes.size()))
    return false;
  std::vector<Cell> shown(bytes.size() / 2);
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = Cell{bytes[2 * i], bytes[2 * i + 1]};
  std::vector<Cell> cells = shown;
  int column = std::min(Found.CursorColumn, columns - 1) + 1;
  int row = std::min(Found.CursorRow, rows - 1) + 1;
  LayOutText(CellGrid(cells.data(), rows, columns), column, row, trailing, attribute);
  const CellRows now(cells.data(), rows, columns);
  for (const CellRun& run :
       ChangedRuns(now, CellRows(shown.data(), rows, columns), RunRules{false, true})) {
    WriteRun(HeaderBytes + (static_cast<long long>(run.Row) * columns + run.Column) * 2,
             RunBytes(now, run));
  }
  PlaceCursor(column - 1, row - 1);
  return true;
}

// The one exit path: the handlers let go of the console first, then speaker silent, keys typed
// ahead dropped so that the shell does not run them, the tty's modes back, the cursor visible.
// Idempotent.
void VirtualConsoleDevice::Exit() {
  if (Exited) return;
  Exited = true;
  posix::signals::RegisterEmergency(nullptr);
  Tone(0);
  posix::DropTypedAhead(Input);
  posix::LeaveRawMode(Input);
  // The cursor is left visible even where it was hidden before the run, unless the last frame
  // has just shown it.
  if (!ShowWritten) WriteTty(ShowCursor, sizeof ShowCursor - 1);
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
std::unique_ptr<VirtualConsoleDevice> OpenVirtualConsoleDeviceAt(const char* screenPath,
                                                                 int ttyFd) {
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

}  // namespace linuxos
