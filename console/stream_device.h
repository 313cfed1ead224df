// The device for pipes and files: text goes out byte for byte as written, keys come from the input
// one line at a time; cursor moves, scrolls and cell writes change only the model. The bytes come
// and go through a stream port that each platform provides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace console {

// The platform's side of a stream: plain calls on the platform's own descriptors or handles.
struct StreamPort {
  void* Context = nullptr;
  // Blocks for input: the count read into `bytes`, 0 at the end of the input, -1 when a signal
  // woke the wait with nothing read.
  long (*Read)(void* context, std::uint8_t* bytes, std::size_t size) = nullptr;
  // Writes all of `bytes`; a reader that went away is no error worth telling.
  void (*Write)(void* context, std::string_view bytes) = nullptr;
  // The tone's stand-in: a bell where a person may hear it, or nothing.
  void (*Alert)(void* context) = nullptr;
  // The run is over: the input given back as found, keys still unread thrown away. May be left
  // out; called once.
  void (*Finish)(void* context) = nullptr;
};

class StreamDevice : public Device {
 public:
  explicit StreamDevice(StreamPort port);
  ~StreamDevice() override;
  StreamDevice(const StreamDevice&) = delete;
  StreamDevice& operator=(const StreamDevice&) = delete;

  bool ShowsFrames() const override;
  void Draw(const Screen& screen) override;
  void Text(std::string_view bytes) override;
  Key ReadKey() override;
  void Tone(unsigned hz) override;
  void Bell() override;
  void Finish(const Screen& screen, const RunEnd& end, std::string_view trailing,
              const Screen& beforeTrailing) override;

 private:
  StreamPort Port;
  bool InputEnded = false;
  bool Finished = false;
  bool LastWasCR = false;  // an LF right after a CR belongs to the same line end
  std::uint8_t Buffer[512];
  std::size_t BufferStart = 0, BufferEnd = 0;
};

}  // namespace console
