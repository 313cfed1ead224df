// The Linux virtual console device: the operator's real screen through its screen device
// (/dev/vcsaN), keys, cursor visibility and the PC speaker through the console's tty.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/console.h"
#include "posix/raw_input.h"
#include "posix/signals.h"

namespace linuxos {

// The header of a screen device: its size and the cursor, all from 0.
struct ScreenDeviceHeader {
  int Rows = 0;
  int Columns = 0;
  int CursorColumn = 0;
  int CursorRow = 0;
};

class VirtualConsoleDevice : public console::Device {
 public:
  // Takes the screen device `screenFd` and the tty `ttyFd` (closed by the device when `ownsTty`).
  VirtualConsoleDevice(int screenFd, int ttyFd, bool ownsTty, ScreenDeviceHeader header);
  ~VirtualConsoleDevice() override;
  VirtualConsoleDevice(const VirtualConsoleDevice&) = delete;
  VirtualConsoleDevice& operator=(const VirtualConsoleDevice&) = delete;

  void LoadScreen(console::Screen& screen) override;
  void Draw(const console::Screen& screen) override;
  console::Key ReadKey() override;
  bool TakeBreak() override;
  void Tone(unsigned hz) override;
  void Bell() override;
  void Finish(const console::Screen& screen, const console::RunEnd& end, std::string_view trailing,
              const console::Screen& beforeTrailing) override;
  void LateLine(std::string_view line) override;

  // Writes made to the screen device so far (cell runs and cursor moves): what a frame costs.
  long ScreenWrites() const { return Writes; }

 private:
  void WriteFrame(const console::Screen& screen);
  bool WriteCells(const console::Screen& screen, bool all);
  void WriteCursor(const console::Screen& screen, bool always);
  bool PlaceCursor(int column, int row);
  bool WriteRun(long long offset, const std::vector<std::uint8_t>& bytes);
  void WriteTty(const char* bytes, std::size_t length);
  bool SoundTone();
  void RenewTone();
  void FollowSignals();
  void FollowResize();
  void PrepareStopRestore();
  bool WriteTrailing(std::string_view trailing, std::uint8_t attribute);
  void Exit();

  int ScreenFd;
  int TtyFd;
  bool OwnsTty;
  ScreenDeviceHeader Console;  // size of the console and where its cursor stands now
  posix::RawInput Input{};

  // What the console shows in the cells that the model covers, as far as this device wrote it.
  std::array<std::array<console::Cell, console::Columns>, console::Rows> Shown{};
  bool ShownValid = false;   // false: every visible cell is written on the next frame
  bool ShownHidden = false;  // the cursor is hidden by our sequence
  bool ShowWritten = false;  // the last cursor sequence written showed the cursor
  // The model's cursor that the console's stands for.
  int ShownCursorColumn = 1, ShownCursorRow = 1;
  console::Screen Loaded{};              // the screen as found, for a run stopped by a signal
  ScreenDeviceHeader Found{};            // the console's size and cursor as found
  std::vector<std::uint8_t> FoundCells;  // the cells the model covers as found, row after row
  std::uint8_t FoundCursor[2] = {};      // the cursor as found, as the header holds it

  posix::signals::EmergencyRestore Emergency{};  // what the crash and stop handlers put back
  bool ToneSounding = false;
  long ToneDivisor = 0;     // the timer divisor of the tone that sounds
  long long ToneSince = 0;  // when it was last asked for, in monotonic milliseconds
  long ToneLength = 0;      // how long the kernel was asked to let it sound, in milliseconds
  bool SpeakerRefused = false;
  bool Finished = false;
  bool Exited = false;
  long Writes = 0;
};

// Reads the header of a screen device; false when it cannot be read or names an empty screen.
bool ReadScreenDeviceHeader(int screenFd, ScreenDeviceHeader& header);
// Opens a screen device for reading and writing and reads its header; -1 when either fails.
int OpenScreenDevice(const char* path, ScreenDeviceHeader& header);

// The device on the operator's virtual console, or nullptr unless standard input is a Linux
// virtual console (major 4, minor 1-63) that is our controlling terminal and whose screen device
// opens for reading and writing.
std::unique_ptr<console::Device> OpenVirtualConsoleDevice();

// The device on the screen device at `screenPath` (a regular file laid out the same way serves
// tests) and the tty `ttyFd`, which stays the caller's. nullptr when the screen device does not
// open for reading and writing or its header is unreadable.
std::unique_ptr<VirtualConsoleDevice> OpenVirtualConsoleDeviceAt(const char* screenPath, int ttyFd);

}  // namespace linuxos
