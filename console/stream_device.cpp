// The stream device: a teletype on the output and line input from the input.
#include "console/stream_device.h"

#include <algorithm>
#include <string>

namespace console {

StreamReply::StreamReply(StreamPort port) : Port(port) {}

// A run that never reached Finish still gives the input back.
StreamReply::~StreamReply() { Finish(); }

void StreamReply::Compact() {
  if (BufferStart == 0) return;
  std::copy(Buffer + BufferStart, Buffer + BufferEnd, Buffer);
  BufferEnd -= BufferStart;
  BufferStart = 0;
}

long StreamReply::ReadMore() {
  Compact();
  const long got = Port.Read(Port.Context, Buffer + BufferEnd, sizeof Buffer - BufferEnd);
  if (got == 0) InputEnded = true;
  if (got > 0) BufferEnd += static_cast<std::size_t>(got);
  return got;
}

// One byte of the input as a key: CR, LF and CR LF each end the line as Enter, and the line end
// is the last byte taken from the input for this line.
Key StreamReply::ReadKey() {
  for (;;) {
    if (BufferStart == BufferEnd) {
      if (InputEnded) return Key{KeyKind::EndOfInput, 0};
      // A signal: the console looks at what it was.
      if (ReadMore() < 0) return Key{KeyKind::None, 0};
      continue;
    }
    const std::uint8_t byte = Buffer[BufferStart];
    const bool afterCR = LastWasCR;
    LastWasCR = false;
    if (byte >= 0x80 && Port.Encoding != nullptr) return CharacterKey();
    ++BufferStart;
    if (byte == '\n' && afterCR) continue;
    if (byte == '\r') TakeLineFeedAfterCR();
    if (byte == '\r' || byte == '\n') {
      GiveBackTheRest();
      return Key{KeyKind::Byte, 0x0D};
    }
    return Key{KeyKind::Byte, byte};
  }
}

// The rest of a character is waited for as any key is: it is part of the line being typed, and
// no line end is among its bytes. Bytes that are no character are a '?' each, so that what was
// typed never vanishes; a line end among them is still the line end.
Key StreamReply::CharacterKey() {
  for (;;) {
    const OutsideChar c =
        DecodeFront(*Port.Encoding, Buffer + BufferStart, BufferEnd - BufferStart, InputEnded);
    if (c.Length > 0) {
      BufferStart += c.Length;
      return Key{KeyKind::Byte, c.Pc};
    }
    if (ReadMore() < 0) return Key{KeyKind::None, 0};
  }
}

// A CR LF written at once is there in full when the CR is read; an LF that has not come yet is
// not waited for, since a CR alone is a whole line end and a wait could last forever. Where the
// port cannot look at the next byte without taking it, the LF is left in the input, and taken as
// part of this line end only if this device reads on.
void StreamReply::TakeLineFeedAfterCR() {
  if (BufferStart < BufferEnd) {
    if (Buffer[BufferStart] == '\n') ++BufferStart;
    return;
  }
  std::uint8_t next = 0;
  if (Port.PeekByte == nullptr || !Port.PeekByte(Port.Context, next)) {
    LastWasCR = true;
    return;
  }
  if (next != '\n') return;
  std::uint8_t lf = 0;
  if (Port.Read(Port.Context, &lf, 1) != 1) LastWasCR = true;
}

void StreamReply::GiveBackTheRest() {
  const std::size_t rest = BufferEnd - BufferStart;
  if (rest == 0 || Port.GiveBack == nullptr || !Port.GiveBack(Port.Context, rest)) return;
  BufferStart = BufferEnd = 0;
}

// Ctrl-C typed ahead at a terminal, while the run writes: the keys typed ahead are read (and kept
// for the line input) and looked through for 03h, which drops them all.
bool StreamReply::TakeBreak() {
  if (Port.ReadTypedAhead == nullptr || InputEnded) return false;
  Compact();
  if (BufferEnd < sizeof Buffer) {
    const long got =
        Port.ReadTypedAhead(Port.Context, Buffer + BufferEnd, sizeof Buffer - BufferEnd);
    if (got > 0) BufferEnd += static_cast<std::size_t>(got);
  }
  if (std::find(Buffer, Buffer + BufferEnd, std::uint8_t{0x03}) == Buffer + BufferEnd) return false;
  BufferStart = BufferEnd = 0;
  return true;
}

void StreamReply::Finish() {
  if (Finished) return;
  Finished = true;
  GiveBackTheRest();
  if (Port.Finish != nullptr) Port.Finish(Port.Context);
}

StreamDevice::StreamDevice(StreamPort port) : Port(port), Reply(port) {}

// A teletype: what was written has gone out already; there is no frame to show.
bool StreamDevice::ShowsFrames() const { return false; }
void StreamDevice::Draw(const Screen&) {}

void StreamDevice::Text(std::string_view bytes) {
  if (Port.Encoding == nullptr) {
    Port.Write(Port.Context, bytes);
    return;
  }
  Port.Write(Port.Context, OutsideText(*Port.Encoding, bytes));
}

Key StreamDevice::ReadKey() { return Reply.ReadKey(); }

bool StreamDevice::TakeBreak() { return Reply.TakeBreak(); }

// A stream has no speaker: the port's alert stands for the start of the tone.
void StreamDevice::Tone(unsigned hz) {
  if (hz != 0) Port.Alert(Port.Context);
}

// A BEL byte in the text has already gone out with it.
void StreamDevice::Bell() {}

// Nothing to show: bytes read and not taken go back to the input, and the port gives it back.
void StreamDevice::Finish(const Screen&, const RunEnd&, std::string_view, const Screen&) {
  Reply.Finish();
}

// In the system's encoding, as the rest of the text.
void StreamDevice::LateLine(std::string_view line) {
  if (Port.Encoding == nullptr) {
    Device::LateLine(line);
    return;
  }
  Device::LateLine(OutsideText(*Port.Encoding, line));
}

}  // namespace console
