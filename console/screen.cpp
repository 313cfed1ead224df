// The screen model and every service on it: the one place that writes cells, the cursor,
// the cursor shape and TextAttribute, the one place that decides when the device is handed a
// frame, and the one place that talks to the device.
#include <algorithm>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/frame_pacing.h"
#include "console/platform.h"

namespace console {
namespace {

inline constexpr std::size_t MaxLine = 126;  // ReadLine keeps at most this many bytes

struct ConsoleState {
  Device* Dev = nullptr;
  Screen Model{};
  Counts Tally{};
  bool Over = false;
  RunEnd End{};
  bool InputEnd = false;
  ClockTime LastClock{};
  bool Dirty = false;       // the model changed since the last frame
  FrameChanges Pending{};   // how it changed: every row, until the device has had a frame
  ScrollPacer Pacer{};      // when the last scroll frame went out
  std::string Trailing;     // text written since the last screen-addressed operation or key read
                            // (the echo of a line being typed counts as read with its key)
  Screen BeforeTrailing{};  // the model as it stood when Trailing began
  ChangeWatch Watch = nullptr;
  void* WatchContext = nullptr;
  PlatformCalls Platform = StillPlatform();
  // The run's error line writer and its context, kept past the run's end as the device is: the
  // lines that the operator must still read come after the display is given back.
  void (*WriteErrorLine)(void* context, std::string_view line) = nullptr;
  void* ErrorContext = nullptr;
};

ConsoleState State;
long Runs = 0;  // runs started, for RunNumber

// The platform's calls, each handed its context.
const PlatformCalls& Calls() { return State.Platform; }
void* Context() { return State.Platform.Context; }

// The model changed: the watcher is told, and the next frame is due.
void Changed(Change what) {
  State.Dirty = true;
  if (what != Change::Text) State.Trailing.clear();
  if (State.Watch != nullptr) State.Watch(State.WatchContext, State.Model, what);
}

// Rows `first` to `last` (from 0) may differ from the last frame; rows off the visible screen
// are no part of a frame.
void MarkRows(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, Rows - 1);
  for (int r = first; r <= last; ++r) State.Pending.Rows |= std::uint32_t{1} << r;
}

// Every visible row moved down `by` rows (up when negative), as a whole; the caller marks the
// rows that came in from beyond the visible screen. Moved out whole, nothing is left to keep.
void MarkMoved(int by) {
  FrameChanges& changes = State.Pending;
  const int moved = changes.Moved + by;
  if (by >= Rows || by <= -Rows || moved >= Rows || moved <= -Rows) {
    changes = FrameChanges{};
    return;
  }
  changes.Moved = moved;
  changes.Rows = by >= 0 ? changes.Rows << by & FrameChanges::AllRows : changes.Rows >> -by;
}

// Hands the device the model as it stands now, with what changed since the frame before.
void ShowFrame() {
  State.Dirty = false;
  const FrameChanges changes = State.Pending;
  State.Pending = FrameChanges{0, 0};
  if (!State.Dev->ShowsFrames()) return;
  ++State.Tally.Frames;
  State.Dev->DrawChanges(State.Model, changes);
}

// A frame when anything changed since the last one.
void ShowChanges() {
  if (State.Dirty) ShowFrame();
}

// A scroll request shows the screen as the steps before it left it, no sooner than a display
// refresh after the previous scroll frame, so that a sweep is seen step by step: the frame at
// each scroll is the previous step complete (a banner sweep's scroll and the line written after
// it are one step), never the screen half way through a step. The last scroll's own result goes
// out with the next frame, at the next wait or scroll.
void ShowScrollFrame() {
  if (!State.Dev->ShowsFrames() || !State.Dirty) return;
  PaceScrollFrame(State.Pacer, State.Platform);
  ShowFrame();
}

Cell& CellAt(int column, int row) { return State.Model.Cells[row - 1][column - 1]; }

// The model's visible rows 1-25 as text is written on them; the kept row below stays as it is.
CellGrid TextRows() { return CellGrid(State.Model.Cells, Rows); }

// The one write path for text: the device sees the bytes and hears each bell, then the model
// takes them.
void PutText(std::string_view text) {
  State.Dev->Text(text);
  if (State.Trailing.empty()) State.BeforeTrailing = State.Model;
  State.Trailing.append(text);
  for (const char byte : text) {
    if (byte == '\a') State.Dev->Bell();
  }
  Screen& s = State.Model;
  // Text changes the rows from the cursor's down to where it ends; each scroll moves them all up.
  const int firstRow = s.CursorRow - 1;
  const int scrolled = LayOutText(TextRows(), s.CursorColumn, s.CursorRow, text, s.TextAttribute);
  MarkMoved(-scrolled);
  MarkRows(firstRow - scrolled, s.CursorRow - 1);
  Changed(Change::Text);
}

// Ends the run once; the device gives the display back.
void EndWith(const RunEnd& end) {
  if (State.Over) return;
  State.Over = true;
  State.End = end;
  State.Dev->Finish(State.Model, end, State.Trailing,
                    State.Trailing.empty() ? State.Model : State.BeforeTrailing);
  State.Trailing.clear();
  // The run's calls and their context (a test device, for one) may be gone before the next Start.
  State.Platform = StillPlatform();
}

// Ctrl-Break: "^C" and a line end, then the run is over with 255.
void Break() {
  PutText("^C\r\n");
  EndWith(RunEnd{EndKind::Break, BreakExitCode, 0});
}

// A stop signal ends the run at any operation; false when the run is over.
bool GoesOn() {
  if (State.Over) return false;
  if (const int signal = Calls().PendingStop(Context()); signal != 0) {
    EndWith(RunEnd{EndKind::Signal, 0, signal});
    return false;
  }
  return true;
}

// Text writes and key reads also see Ctrl-Break, from outside (SIGINT) or typed ahead; false
// when the run is over.
bool GoesOnUnbroken() {
  if (!GoesOn()) return false;
  const bool interrupted = Calls().TakeInterrupt(Context());
  if (State.Dev->TakeBreak() || interrupted) {
    Break();
    return false;
  }
  return true;
}

// Scrolls the window of rows top..bottom, columns left..right (from 0) by `lines`; 0 clears it.
void ScrollWindow(bool up, int lines, std::uint8_t fill, int top, int left, int bottom, int right) {
  bottom = std::min(bottom, ModelRows - 1);
  right = std::min(right, Columns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  auto& cells = State.Model.Cells;
  const Cell blank{' ', fill};
  const int width = right - left + 1;
  auto copyRow = [&](int to, int from) {
    Cell* row = cells[to].data() + left;
    if (from < 0) {
      std::fill_n(row, width, blank);
    } else {
      std::copy_n(cells[from].data() + left, width, row);
    }
  };
  if (up) {
    for (int r = top; r <= bottom; ++r) copyRow(r, r + lines <= bottom ? r + lines : -1);
  } else {
    for (int r = bottom; r >= top; --r) copyRow(r, r - lines >= top ? r - lines : -1);
  }
  // A window of whole rows from the top to the last visible row or past it moves the visible
  // screen; the rows it brings in come from beyond it, or are blank.
  if (left == 0 && right == Columns - 1 && top == 0 && bottom >= Rows - 1 && lines < Rows) {
    MarkMoved(up ? -lines : lines);
    if (up) {
      MarkRows(Rows - lines, Rows - 1);
    } else {
      MarkRows(0, lines - 1);
    }
  } else {
    MarkRows(top, bottom);
  }
}

// Video service 09h: `count` copies from the cursor on, within the visible screen.
void WriteCells(std::uint8_t character, std::uint8_t attribute, unsigned count) {
  int index = (State.Model.CursorRow - 1) * Columns + (State.Model.CursorColumn - 1);
  const int first = index;
  for (; count > 0 && index < Rows * Columns; --count, ++index) {
    State.Model.Cells[index / Columns][index % Columns] = Cell{character, attribute};
  }
  if (index > first) MarkRows(first / Columns, (index - 1) / Columns);
}

}  // namespace

int ExitCodeOf(const RunEnd& end) {
  switch (end.Kind) {
    case EndKind::Normal:
      return end.Code;
    case EndKind::Break:
      return BreakExitCode;
    case EndKind::Signal:
      return SignalExitBase + end.Signal;
  }
  return end.Code;
}

namespace {

// A grid of cells as a surface that text is laid out on: a line feed on the last row moves every
// row up one, so that the text goes on at the bottom.
struct GridSurface {
  const CellGrid& Grid;
  int Height() const { return Grid.Height(); }
  int Width() const { return Grid.Width(); }
  void Put(int column, int row, Cell cell) { Grid.Row(row - 1)[column - 1] = cell; }
  void ScrollUp(Cell blank) {
    for (int r = 0; r + 1 < Grid.Height(); ++r)
      std::copy_n(Grid.Row(r + 1), Grid.Width(), Grid.Row(r));
    std::fill_n(Grid.Row(Grid.Height() - 1), Grid.Width(), blank);
  }
};

}  // namespace

int LayOutText(const CellGrid& grid, int& column, int& row, std::string_view text,
               std::uint8_t attribute) {
  GridSurface surface{grid};
  return LayOutTextOn(surface, column, row, text, attribute);
}

void WatchChanges(ChangeWatch watch, void* context) {
  State.Watch = watch;
  State.WatchContext = context;
}

void Start(Device& device, const PlatformCalls& platform) {
  // Made anew in place: a temporary the size of two screens would not fit a small stack (DOS).
  std::destroy_at(&State);
  std::construct_at(&State);
  ++Runs;
  State.Platform = platform;
  State.WriteErrorLine = platform.WriteErrorLine;
  State.ErrorContext = platform.Context;
  State.Dev = &device;
  State.Dirty = true;  // the display has not been handed the model yet
  device.LoadScreen(State.Model);
  Screen& s = State.Model;
  s.CursorColumn = std::clamp(s.CursorColumn, 1, Columns);
  s.CursorRow = std::clamp(s.CursorRow, 1, Rows);
  s.TextAttribute = CellAt(s.CursorColumn, s.CursorRow).Attribute & 0x7F;
}

void End(const RunEnd& end) { EndWith(end); }
long RunNumber() { return Runs; }
bool Ended() { return State.Over; }
const RunEnd& HowItEnded() { return State.End; }
int ExitCode() { return ExitCodeOf(State.End); }
bool InputClosed() { return State.InputEnd; }
const Screen& View() { return State.Model; }
const Counts& Counters() { return State.Tally; }

void SetTextColor(std::uint8_t color) {
  std::uint8_t& a = State.Model.TextAttribute;
  a = static_cast<std::uint8_t>((a & 0x70) | (color & 0x0F) | (color >= 16 ? 0x80 : 0));
}

void SetTextBackground(std::uint8_t color) {
  std::uint8_t& a = State.Model.TextAttribute;
  a = static_cast<std::uint8_t>((a & 0x8F) | ((color & 0x07) << 4));
}

void MoveCursor(int column, int row) {
  if (State.Over) return;
  if (column < 1 || column > Columns || row < 1 || row > Rows) return;
  ++State.Tally.CursorMoves;
  State.Model.CursorColumn = column;
  State.Model.CursorRow = row;
  Changed(Change::Cursor);
}

int CursorColumn() { return State.Model.CursorColumn; }
int CursorRow() { return State.Model.CursorRow; }

void WriteText(std::string_view text) {
  if (!GoesOnUnbroken()) return;
  ++State.Tally.TextWrites;
  PutText(text);
}

void WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteText(line);
}

void WriteUrgentLine(std::string_view text) {
  WriteLine(text);
  if (State.Over && State.Dev != nullptr) State.Dev->LateLine(text);
}

void Device::LateLine(std::string_view line) {
  if (State.WriteErrorLine == nullptr) return;
  State.WriteErrorLine(State.ErrorContext, "tolv_up: " + std::string(line));
}

// Line input with the editing keys of the PC's line editor. Erased bytes stay in the buffer
// behind the end of the line, where Ctrl-D and Ctrl-F bring them back.
std::string ReadLine() {
  std::array<char, MaxLine> buffer{};
  std::size_t length = 0;     // bytes in the line
  std::size_t recallEnd = 0;  // bytes that Ctrl-D / Ctrl-F can bring back reach up to here
  auto eraseOne = [&] {
    if (length == 0) return;
    --length;
    PutText("\b \b");
  };
  auto recallOne = [&] {
    if (length >= recallEnd) return;
    PutText(std::string_view(&buffer[length], 1));
    ++length;
  };
  for (;;) {
    // The echo of the keys belongs to the line being read, not to the text that follows it:
    // a Ctrl-C typed right after a key leaves "^C" alone as the trailing text.
    State.Trailing.clear();
    if (!GoesOnUnbroken()) return "";
    // The operator sees everything written so far before the wait for a key.
    ShowChanges();
    const Key key = State.Dev->ReadKey();
    switch (key.Kind) {
      case KeyKind::None:
        // Woken by a signal or a resize: the loop's top acts on a signal; a resize wants the
        // whole frame again.
        State.Dirty = true;
        continue;
      case KeyKind::Break:
        Break();
        return "";
      case KeyKind::EndOfInput:
        // The input ended before a line end: the line is no confirmation (see InputClosed).
        State.InputEnd = true;
        PutText("\r\n");
        return std::string(buffer.data(), length);
      case KeyKind::Extended:
        continue;
      case KeyKind::Byte:
        break;
    }
    const std::uint8_t byte = key.Byte;
    if (byte >= 32) {
      if (length < MaxLine) {
        buffer[length++] = static_cast<char>(byte);
        recallEnd = std::max(recallEnd, length);
        PutText(std::string_view(&buffer[length - 1], 1));
      }
      continue;
    }
    switch (byte) {
      case 0x0D:  // Enter
        PutText("\r\n");
        return std::string(buffer.data(), length);
      case 0x03:  // Ctrl-C typed as a byte
        Break();
        return "";
      case 0x08:  // Backspace
      case 0x13:  // Ctrl-S
        eraseOne();
        break;
      case 0x1B:  // Escape
      case 0x01:  // Ctrl-A
        while (length > 0) eraseOne();
        break;
      case 0x04:  // Ctrl-D
        recallOne();
        break;
      case 0x06:  // Ctrl-F
        while (length < recallEnd) recallOne();
        break;
      default:  // other control keys, Ctrl-Z among them
        break;
    }
  }
}

void VideoRequest(VideoRegisters& r) {
  if (!GoesOn()) return;
  ++State.Tally.VideoRequests[r.AH];
  Screen& s = State.Model;
  switch (r.AH) {
    case 0x01:
      s.ShapeStart = r.CH;
      s.ShapeEnd = r.CL;
      Changed(Change::Shape);
      break;
    case 0x03:
      r.CH = s.ShapeStart;
      r.CL = s.ShapeEnd;
      r.DH = static_cast<std::uint8_t>(s.CursorRow - 1);
      r.DL = static_cast<std::uint8_t>(s.CursorColumn - 1);
      break;
    case 0x06:
    case 0x07:
      ShowScrollFrame();
      ScrollWindow(r.AH == 0x06, r.AL, r.BH, r.CH, r.CL, r.DH, r.DL);
      Changed(Change::Scroll);
      break;
    case 0x08: {
      const Cell& cell = CellAt(s.CursorColumn, s.CursorRow);
      r.AL = cell.Character;
      r.AH = cell.Attribute;
      break;
    }
    case 0x09:
      WriteCells(r.AL, r.BL, static_cast<unsigned>(r.CH) << 8 | r.CL);
      Changed(Change::Cells);
      break;
    default:
      break;
  }
}

// The program's waits read the clock: what was written before a wait is shown first, and so is a
// display that asks to be drawn again while the program waits.
ClockTime ReadClock() {
  if (!GoesOn()) return State.LastClock;
  if (State.Dirty || Calls().FrameWanted(Context())) ShowFrame();
  State.LastClock = Calls().ReadClock(Context());
  return State.LastClock;
}

CalendarDate ReadDate() { return Calls().ReadDate(Context()); }

void ToneOn(unsigned hz) {
  if (State.Over || hz <= 18) return;
  State.Dev->Tone(hz);
}

void ToneOff() {
  if (State.Over) return;
  State.Dev->Tone(0);
}

bool BreakPoint() { return GoesOnUnbroken(); }

long long MonotonicNs() { return Calls().MonotonicNs(Context()); }

// A wait shows what was written before it, as the clock's readers do.
bool Pause(long long ns) {
  if (!GoesOnUnbroken()) return false;
  if (State.Dirty || Calls().FrameWanted(Context())) ShowFrame();
  Calls().SleepNs(Context(), ns);
  return GoesOnUnbroken();
}

}  // namespace console
