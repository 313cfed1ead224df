// Standard input through DOS handle 0: what it is (IOCTL 4400h), reads (3Fh), and a file's
// position moved back (4201h) over what the reply did not take.
#include "dos/stream_port.h"

#include "dos/dos_calls.h"

namespace dos {
namespace {

constexpr std::uint16_t Input = 0;

// The device information word of handle 0 (4400h in DX); bit 7: a device, bit 0: the console's
// input. 0 when DOS cannot say (a closed handle), which is no console.
std::uint16_t InputInformation() {
  const Registers r = DosCall(0x44, 0x00, Input);
  return r.Carry ? 0 : r.DX;
}

bool InputIsFile() { return (InputInformation() & 0x80) == 0; }

// The file's position moved by `by` bytes from where it stands.
bool MoveInput(long by) {
  const auto distance = static_cast<unsigned long>(by);
  const Registers r = DosCall(0x42, 0x01, Input, static_cast<std::uint16_t>(distance >> 16),
                              static_cast<std::uint16_t>(distance));
  return !r.Carry;
}

// What was read; 0 at the end, and on an error, which ends the input as well.
long ReadInput(void* context, std::uint8_t* bytes, std::size_t size) {
  const bool file = context != nullptr;
  const Registers r =
      DosCall(0x3F, 0, Input, static_cast<std::uint16_t>(file ? size : 1), OffsetOf(bytes));
  return r.Carry ? 0 : r.AX;
}

bool PeekInput(void* context, std::uint8_t& byte) {
  return ReadInput(context, &byte, 1) == 1 && MoveInput(-1);
}

bool GiveBackInput(void*, std::size_t count) { return MoveInput(-static_cast<long>(count)); }

// Any non-null context marks a file; the port keeps no other state.
char FileMark;

}  // namespace

bool InputIsConsole() {
  const std::uint16_t information = InputInformation();
  return (information & 0x80) != 0 && (information & 0x01) != 0;
}

console::StreamPort StandardInputPort() {
  console::StreamPort port;
  port.Read = ReadInput;
  if (InputIsFile()) {
    port.Context = &FileMark;
    port.PeekByte = PeekInput;
    port.GiveBack = GiveBackInput;
  }
  return port;
}

}  // namespace dos
