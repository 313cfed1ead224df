// The device for pipes and files: text goes out byte for byte as written, keys come from the input
// one line at a time; cursor moves, scrolls and cell writes change only the model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"

namespace console {

class StreamDevice : public Device {
 public:
  explicit StreamDevice(int inputFd = 0, int outputFd = 1, int errorFd = 2);

  void Changed(const Screen& screen, Change what) override;
  void Text(std::string_view bytes) override;
  Key ReadKey(const Screen& screen) override;
  int PendingStop() override;
  bool TakeBreak() override;
  ClockTime ReadClock() override;
  CalendarDate ReadDate() override;
  void ToneOn(unsigned hz) override;
  void ToneOff() override;
  void Bell() override;
  void Finish(const Screen& screen, int exitCode) override;

 private:
  int FillInput();  // reads more input into the buffer: bytes read, 0 at the end, -1 on a signal

  int InputFd, OutputFd, ErrorFd;
  bool ErrorIsTerminal;
  bool InputEnded = false;
  bool LastWasCR = false;  // an LF right after a CR belongs to the same line end
  std::uint8_t Buffer[512];
  std::size_t BufferStart = 0, BufferEnd = 0;
};

}  // namespace console
