// The PC text console: the one screen model (cells, cursor, cursor shape, TextAttribute), its services,
// and the device boundary through which the model is shown and keys, time and tone come and go.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

inline constexpr int Columns = 80;
inline constexpr int Rows = 25;             // visible rows
inline constexpr int ModelRows = Rows + 1;  // plus one row kept below the screen, never shown

// Exit codes that end a run early.
inline constexpr int BreakExitCode = 255;   // Ctrl-Break (Ctrl-C or SIGINT)
inline constexpr int SignalExitBase = 128;  // 128 + n after signal n (SIGTERM, SIGHUP, SIGQUIT)

struct Cell {
  std::uint8_t Character = ' ';
  std::uint8_t Attribute = 0x07;
};

// Everything the display shows, owned by the console; devices get it read-only.
struct Screen {
  // Cells[row][column], both from 0; row 25 (from 0) is the kept row below the visible screen.
  std::array<std::array<Cell, Columns>, ModelRows> Cells{};
  int CursorColumn = 1;  // 1..80
  int CursorRow = 1;     // 1..25
  // Cursor shape as video service 01h takes it: first and last scan line (CH, CL).
  // A first line with bit 5 set (FFh, FFh is the usual form) hides the cursor.
  std::uint8_t ShapeStart = 6;
  std::uint8_t ShapeEnd = 7;
  std::uint8_t TextAttribute = 0x07;
};

// True when the shape hides the cursor, as on the PC's CRT controller.
inline bool CursorHidden(const Screen& s) { return (s.ShapeStart & 0x20) != 0; }

// The byte registers of one video BIOS request; results are written back. CX is CH:CL, DX is DH:DL.
struct VideoRegisters {
  std::uint8_t AL = 0, AH = 0, BL = 0, BH = 0, CL = 0, CH = 0, DL = 0, DH = 0;
};

struct ClockTime {
  std::uint8_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

struct CalendarDate {
  std::uint16_t Year = 1980;
  std::uint8_t Month = 1, Day = 1;
  std::uint8_t Weekday = 0;  // 0 = Sunday
};

enum class KeyKind : std::uint8_t {
  Byte,        // an ordinary key; Enter is 0Dh, Backspace 08h, Escape 1Bh, Ctrl-letters 01h-1Ah
  Extended,    // a cursor, function or other key with no byte of its own
  Break,       // Ctrl-Break (Ctrl-C on the devices that have no separate Break key)
  EndOfInput,  // the input has ended (a pipe or file reached its end, the terminal hung up)
  Stop,        // a signal asks the program to stop; Signal holds its number
};

struct Key {
  KeyKind Kind = KeyKind::Byte;
  std::uint8_t Byte = 0;
  int Signal = 0;
};

// What changed in the model, so that a device can pace or batch what it shows.
enum class Change : std::uint8_t {
  Text,    // WriteText put glyphs or moved the cursor (and may have scrolled rows 1-25)
  Cursor,  // MoveCursor
  Cells,   // video service 09h wrote cells
  Scroll,  // video service 06h or 07h moved a window
  Shape,   // video service 01h set the cursor shape
};

// The device boundary: the only virtual interface of the program. A device shows the model,
// brings keys, time and date, and sounds the tone; it never changes the model.
class Device {
 public:
  virtual ~Device() = default;

  // Once, at start: fills `screen` with what the display shows now (cells and cursor).
  // Devices that cannot read their display leave the blank screen they are given.
  virtual void LoadScreen(Screen& screen) { (void)screen; }

  // The model has changed in the way `what` says. Devices that batch their frames must bring
  // the display up to date at the latest before they block in ReadKey or when the clock is read.
  virtual void Changed(const Screen& screen, Change what) = 0;

  // The bytes of one WriteText call (echo and "^C" included), before the model applies them.
  // A teletype device prints them; a screen device may ignore them.
  virtual void Text(std::string_view bytes) { (void)bytes; }

  // Blocks for the next key, showing `screen` first.
  virtual Key ReadKey(const Screen& screen) = 0;

  // Without blocking: exit code of a pending stop signal (128 + n), or 0. Not consumed.
  virtual int PendingStop() { return 0; }
  // Without blocking: true when Ctrl-Break is pending (a Ctrl-C among the keys typed ahead, or
  // SIGINT); takes it and drops every key typed ahead.
  virtual bool TakeBreak() { return false; }

  virtual ClockTime ReadClock() = 0;
  virtual CalendarDate ReadDate() = 0;

  // The speaker: a tone of `hz` until ToneOff. Bell is the short beep of a written BEL byte.
  virtual void ToneOn(unsigned hz) = 0;
  virtual void ToneOff() = 0;
  virtual void Bell() = 0;

  // The run is over with `exitCode`: show the last frame (unless the device keeps the operator's
  // screen itself) and give the terminal back as it was found. Called once; must be idempotent.
  virtual void Finish(const Screen& screen, int exitCode) = 0;
};

// How often each service ran since Start: cheap counters that tests and benchmarks read.
struct Counts {
  long CursorMoves = 0;                   // MoveCursor calls to a place on the screen
  std::array<long, 256> VideoRequests{};  // by AH
  long TextWrites = 0;                    // WriteText calls
};

// --- Start and end of a run ---

// Makes the console ready on `device`: the model takes the device's screen and cursor, and
// TextAttribute becomes the attribute under the cursor with the blink bit cleared.
void Start(Device& device);
// Ends the run with `exitCode`: the device shows the last frame and gives the terminal back.
// Further calls do nothing. Every console operation does nothing once the run has ended.
void End(int exitCode);
bool Ended();
int ExitCode();  // meaningful once Ended()
// True once ReadLine met the end of the input: the reply is then no confirmation.
bool InputClosed();

const Screen& View();
const Counts& Counters();

// --- Services ---

void SetTextColor(std::uint8_t color);       // 0-15: foreground, blink off; 16-255: mod 16, blink on
void SetTextBackground(std::uint8_t color);  // background color mod 8
void MoveCursor(int column, int row);        // 1-based; ignored off the screen
int CursorColumn();
int CursorRow();
void WriteText(std::string_view text);
void WriteLine(std::string_view text);  // text, then CR LF
std::string ReadLine();                 // one line without its line end, at most 126 bytes
void VideoRequest(VideoRegisters& registers);
ClockTime ReadClock();
CalendarDate ReadDate();
void ToneOn(unsigned hz);  // up to 18 Hz is ignored
void ToneOff();

}  // namespace console
