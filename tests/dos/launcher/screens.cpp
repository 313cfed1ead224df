// The launcher's screens: the operator's screen filled in before the program starts, and the
// screens kept for the output, every row the display has.
#include <cstdint>

#include "dos/dos_calls.h"
#include "tests/dos/launcher/launcher.h"

namespace launch {
namespace {

using dos::Registers;

// The kept screens one after another, and room for the bytes that end the output.
std::uint8_t Output[(MaxDumps + 1) * DumpBytes + OutputEndBytes];
int DumpCount = 0;

}  // namespace

int DisplayRows() {
  const std::uint8_t last = dos::PeekByte(dos::BiosData, 0x84);
  return last >= 24 && last < MaxRows ? last + 1 : 25;
}

// The screen as the display shows it (page 0 of the colour text memory, as many rows of 80
// columns as it has) and the cursor.
void Dump() {
  if (DumpCount > MaxDumps) return;
  std::uint8_t* out = Output + DumpCount++ * DumpBytes;
  const int rows = DisplayRows();
  for (std::uint16_t k = 0; k < MaxRows * 160; k += 2) {
    const std::uint16_t cell = k < rows * 160 ? dos::PeekWord(0xB800, k) : 0;
    out[k] = dos::Low(cell);
    out[k + 1] = dos::High(cell);
  }
  std::uint8_t* after = out + MaxRows * 160;
  Registers r;
  r.AX = 0x0300;
  dos::Video(r);
  after[0] = dos::Low(r.DX);
  after[1] = dos::High(r.DX);
  after[2] = dos::High(r.CX);
  after[3] = dos::Low(r.CX);
  after[4] = dos::InPort(0x61);
  r.AX = 0x0F00;
  dos::Video(r);
  after[5] = dos::Low(r.AX);
  after[6] = static_cast<std::uint8_t>(rows);
  after[7] = 0;
}

// Every cell of every row a glyph and a colour (all 256 of each, blink included), the cursor at
// `column`, `row`.
void Fill(unsigned column, unsigned row) {
  const unsigned cells = static_cast<unsigned>(DisplayRows()) * 80;
  for (unsigned k = 0; k < cells; ++k) {
    const unsigned attribute = (k * 13 + k / 256) & 0xFF;
    dos::PokeWord(0xB800, static_cast<std::uint16_t>(2 * k),
                  static_cast<std::uint16_t>(attribute << 8 | (k & 0xFF)));
  }
  Registers r;
  r.AX = 0x0200;
  r.DX = dos::Word(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
  dos::Video(r);
}

std::uint8_t* DumpTheEnd(std::size_t& length, std::size_t& room) {
  DumpCount = DumpCount > MaxDumps ? MaxDumps : DumpCount;
  Dump();
  length = static_cast<std::size_t>(DumpCount) * DumpBytes;
  room = sizeof Output - length;
  return Output;
}

}  // namespace launch
