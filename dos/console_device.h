// The PC's own text screen, keyboard and speaker under DOS: cells drawn and read through the video
// BIOS (INT 10h), keys from the keyboard BIOS (INT 16h) and its buffer, the tone on timer channel 2.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "console/console.h"

namespace dos {

// What the display was when the run began, and what the device does with it.
struct DisplayMode {
  std::uint8_t Mode = 3;      // video mode (INT 10h AH=0Fh)
  std::uint8_t Columns = 80;  // columns the display shows
  std::uint8_t Rows = 25;     // rows the display shows (more than 25 on EGA and VGA in 43 or 50)
  bool Switched = false;      // not a text mode: switched to the 80 x 25 colour text mode 3
};

// Reads the display's mode and, where it is no text mode (0 to 3 or 7), sets mode 3.
DisplayMode PrepareDisplay();

class ConsoleDevice : public console::Device {
 public:
  explicit ConsoleDevice(DisplayMode mode);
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

 private:
  static std::uint32_t RowHash(const std::array<console::Cell, console::Columns>& row);
  void ScrollLikeFrame(const console::Screen& screen, const std::uint32_t* now, int rows);

  DisplayMode Display;
  std::array<std::uint32_t, console::Rows>
      ShownRows{};          // RowHash of each row the display shows now
  bool ShownKnown = false;  // ShownRows was read from the display or drawn
};

// The device on the PC's screen, the display made ready first.
std::unique_ptr<console::Device> OpenConsoleDevice();

}  // namespace dos
