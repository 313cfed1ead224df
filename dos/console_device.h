// The PC's own text screen, keyboard and speaker under DOS: cells drawn and read through the video
// BIOS (INT 10h), keys from the keyboard BIOS (INT 16h) and its buffer, or the reply from standard
// input where that is no console, the tone on timer channel 2.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "console/console.h"
#include "console/stream_device.h"
#include "dos/video.h"

namespace dos {

class ConsoleDevice : public console::Device {
 public:
  explicit ConsoleDevice(DisplayMode mode);
  ConsoleDevice(const ConsoleDevice&) = delete;
  ConsoleDevice& operator=(const ConsoleDevice&) = delete;

  // Keys from now on come from `port` as the stream's reply reads them (a reply from a file).
  void ReadRepliesFrom(const console::StreamPort& port);

  void LoadScreen(console::Screen& screen) override;
  void Draw(const console::Screen& screen) override;
  void DrawChanges(const console::Screen& screen, const console::FrameChanges& changes) override;
  console::Key ReadKey() override;
  bool TakeBreak() override;
  void Tone(unsigned hz) override;
  void Bell() override;
  void Finish(const console::Screen& screen, const console::RunEnd& end, std::string_view trailing,
              const console::Screen& beforeTrailing) override;

 private:
  int ShownRows() const;
  int ShownColumns() const;
  void MoveShown(const console::Screen& screen, int moved);
  void DrawRows(const console::Screen& screen, const console::FrameChanges& changes);

  DisplayMode Display;
  // What the display shows in the cells the model covers, as this device read or wrote them.
  std::array<std::array<console::Cell, console::Columns>, console::Rows> Shown{};
  // Where the BIOS's cursor stands (from 0) and its shape, as this device left them.
  int CursorColumn = 0, CursorRow = 0;
  std::uint8_t ShapeStart = 0, ShapeEnd = 0;
  // The operator's cursor as found (from 0, below row 25 on a taller display), and where the
  // model took it to be.
  int FoundColumn = 0, FoundRow = 0;
  int LoadedColumn = 1, LoadedRow = 1;
  std::unique_ptr<console::StreamReply> Replies;  // the reply's source, when not the keyboard
};

// The device on the PC's screen, the display made ready first; the reply from standard input
// where that is not the console.
std::unique_ptr<console::Device> OpenConsoleDevice();

}  // namespace dos
