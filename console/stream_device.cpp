// The stream device: a teletype on the output and line input from the input.
#include "console/stream_device.h"

namespace console {

StreamDevice::StreamDevice(StreamPort port) : Port(port) {}

// A run that never reached Finish still gives the input back.
StreamDevice::~StreamDevice() { Finish(Screen{}, RunEnd{}, {}, Screen{}); }

// A teletype: what was written has gone out already; there is no frame to show.
bool StreamDevice::ShowsFrames() const { return false; }
void StreamDevice::Draw(const Screen&) {}

void StreamDevice::Text(std::string_view bytes) { Port.Write(Port.Context, bytes); }

// One byte of the input as a key: CR, LF and CR LF each end the line as Enter.
Key StreamDevice::ReadKey() {
  for (;;) {
    if (InputEnded) return Key{KeyKind::EndOfInput, 0};
    if (BufferStart == BufferEnd) {
      const long got = Port.Read(Port.Context, Buffer, sizeof Buffer);
      if (got < 0) return Key{KeyKind::None, 0};  // a signal: the console looks at what it was
      if (got == 0) {
        InputEnded = true;
        continue;
      }
      BufferStart = 0;
      BufferEnd = static_cast<std::size_t>(got);
    }
    const std::uint8_t byte = Buffer[BufferStart++];
    const bool afterCR = LastWasCR;
    LastWasCR = byte == '\r';
    if (byte == '\n' && afterCR) continue;
    if (byte == '\r' || byte == '\n') return Key{KeyKind::Byte, 0x0D};
    return Key{KeyKind::Byte, byte};
  }
}

// A stream has no speaker: the port's alert stands for the start of the tone.
void StreamDevice::Tone(unsigned hz) {
  if (hz != 0) Port.Alert(Port.Context);
}

// A BEL byte in the text has already gone out with it.
void StreamDevice::Bell() {}

// Nothing to show: the port gives its input back.
void StreamDevice::Finish(const Screen&, const RunEnd&, std::string_view, const Screen&) {
  if (Finished) return;
  Finished = true;
  if (Port.Finish != nullptr) Port.Finish(Port.Context);
}

}  // namespace console
