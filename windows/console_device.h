// The Windows console device: the operator's real screen cell for cell in the 80 x 25 from the
// top-left of the console window, keys from the console's input records (console_keys.h), the
// tone through the sound device (console_tone.h).
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "windows/console_buffer.h"
#include "windows/console_tone.h"

namespace windows {

// The console's cursor size (1-100, in percent of the cell) and visibility for a cursor shape as
// video service 01h takes it, and the shape that stands for a console cursor.
CONSOLE_CURSOR_INFO CursorInfoOfShape(std::uint8_t start, std::uint8_t end);
void ShapeOfCursorInfo(const CONSOLE_CURSOR_INFO& info, std::uint8_t& start, std::uint8_t& end);

// Choices that tests make; a run gets the defaults.
struct ConsoleOptions {
  // Draw on an alternate screen buffer as for a console that cannot give its cells back.
  bool ForceAlternate = false;
  // The console's report of itself as a test makes it; a run asks the console.
  std::optional<ConsoleReport> Report;
};

class ConsoleDevice : public console::Device {
 public:
  // Takes the console's input and output handles; they stay the caller's.
  ConsoleDevice(HANDLE input, HANDLE output, ConsoleOptions options = {});
  ~ConsoleDevice() override;
  ConsoleDevice(const ConsoleDevice&) = delete;
  ConsoleDevice& operator=(const ConsoleDevice&) = delete;

  void LoadScreen(console::Screen& screen) override;
  void Draw(const console::Screen& screen) override;
  console::Key ReadKey() override;
  bool TakeBreak() override;
  void Tone(unsigned hz) override;
  void Bell() override;
  void Finish(const console::Screen& screen, const console::RunEnd& end, std::string_view trailing,
              const console::Screen& beforeTrailing) override;

  // WriteConsoleOutputW calls so far: what the frames cost.
  long CellWrites() const { return Writes; }
  // True while frames go to an alternate screen buffer rather than the operator's.
  bool OnAlternateBuffer() const { return Alternate != nullptr; }
  // What the console and the cells it held made of the choice of buffer.
  BufferChoice Buffer() const { return Choice; }
  // True when the tone found no sound device and the bell stood in for it.
  bool ToneRefused() const { return SoundRefused; }

 private:
  bool ReadGeometry();
  void PlaceRegion(const CONSOLE_SCREEN_BUFFER_INFO& info, COORD anchor);
  void UseAlternateBuffer();
  void WriteCells(const console::Screen& screen, bool all);
  void WriteCursor(const console::Screen& screen, bool always);
  CHAR_INFO CellOf(const console::Screen& screen, int row, int column) const;
  void PutBack();
  void WriteTrailing(std::string_view trailing);
  void Exit();

  HANDLE Input;
  HANDLE Output;  // the operator's screen buffer
  HANDLE Target;  // where frames go: Output, or Alternate
  HANDLE Alternate = nullptr;
  ConsoleOptions Options;
  BufferChoice Choice = BufferChoice::ReadBack;

  // The console as found, to be given back.
  DWORD FoundInputMode = 0, FoundOutputMode = 0;
  bool ModesSaved = false;
  CONSOLE_CURSOR_INFO FoundCursor{25, TRUE};
  COORD FoundCursorAt{};         // in the buffer
  bool CursorWasInside = false;  // the cursor stood within the cells the model covers

  // Where the model's cells are in the buffer that frames go to: from the anchor (the window's
  // top-left when the run began), as many of the 80 x 25 as the buffer holds.
  COORD BufferSize{};
  COORD Anchor{};
  int RegionColumns = 0, RegionRows = 0;

  // The operator's cells as read (whole, with every attribute bit and the character itself),
  // the model's cells they became, and whether each was read: a model cell that is still what it
  // was loaded as is written back exactly as found.
  std::array<std::array<CHAR_INFO, console::Columns>, console::Rows> Found{};
  std::array<std::array<console::Cell, console::Columns>, console::Rows> Loaded{};
  int LoadedColumns = 0, LoadedRows = 0;
  std::uint8_t LoadedShapeStart = 6, LoadedShapeEnd = 7;

  // What the console shows in the cells the model covers, as far as this device wrote it.
  std::array<std::array<console::Cell, console::Columns>, console::Rows> Shown{};
  bool ShownValid = false;
  int ShownCursorColumn = 0, ShownCursorRow = 0;
  CONSOLE_CURSOR_INFO ShownCursor{};
  bool ShownCursorValid = false;

  // A key that repeats: the rest of its count.
  console::Key Repeating{};
  unsigned RepeatsLeft = 0;

  // The tone, and whether the sound device refused it (the bell stands in from then on).
  WaveTone Sound;
  bool SoundRefused = false;

  bool Finished = false;
  bool Exited = false;
  long Writes = 0;
};

// The device on the console that standard input and output are, or nullptr when either is not a
// console.
std::unique_ptr<console::Device> OpenConsoleDevice();

}  // namespace windows
