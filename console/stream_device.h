// The device for pipes and files: text goes out byte for byte as written (in the system's
// encoding where the port names one), keys come from the input one line at a time, and no byte
// past the reply's line end is kept from the next reader of the input; cursor moves, scrolls and
// cell writes change only the model. The bytes come and go through a stream port that each
// platform provides. The reply alone (StreamReply) also serves a display that draws on a terminal
// while its reply comes from a pipe or a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/outside_text.h"

namespace console {

// The platform's side of a stream: plain calls on the platform's own descriptors or handles.
struct StreamPort {
  void* Context = nullptr;
  // Blocks for input: the count read into `bytes`, 0 at the end of the input, -1 when a signal
  // woke the wait with nothing read. A port whose input cannot be given back (a pipe) reads one
  // byte at a time, so that nothing past a line end is taken from the input.
  long (*Read)(void* context, std::uint8_t* bytes, std::size_t size) = nullptr;
  // Writes all of `bytes`; a reader that went away is no error worth telling.
  void (*Write)(void* context, std::string_view bytes) = nullptr;
  // The tone's stand-in: a bell where a person may hear it, or nothing.
  void (*Alert)(void* context) = nullptr;
  // The run is over: the input given back as found, keys still unread thrown away. May be left
  // out; called once.
  void (*Finish)(void* context) = nullptr;
  // Without blocking: the next byte of the input when it is there already and can be looked at
  // without taking it from the input. May be left out.
  bool (*PeekByte)(void* context, std::uint8_t& byte) = nullptr;
  // The last `count` bytes read are not the program's: the input gives them to its next reader
  // (a file seeks back). False when it cannot. May be left out.
  bool (*GiveBack)(void* context, std::size_t count) = nullptr;
  // Without blocking: the keys typed ahead at a terminal, read into `bytes` (0 when none). Left
  // out where the input is no terminal: there nothing may be read past the reply.
  long (*ReadTypedAhead)(void* context, std::uint8_t* bytes, std::size_t size) = nullptr;
  // The encoding the bytes are in both ways, the system's: the text written goes out in it, and
  // the characters read become the PC's bytes. Null where the bytes are the PC's own.
  const OutsideEncoding* Encoding = nullptr;
};

// The reply read from a stream's input: one byte a key (a character of several bytes in the
// port's encoding one key), CR, LF and CR LF each Enter, the line end the last byte taken from the
// input for the reply, and what was read past it given back.
class StreamReply {
 public:
  explicit StreamReply(StreamPort port);
  // Gives the input back, as Finish does.
  ~StreamReply();
  StreamReply(const StreamReply&) = delete;
  StreamReply& operator=(const StreamReply&) = delete;

  Key ReadKey();
  // Ctrl-C typed ahead at a terminal on the input: true, with every key typed ahead dropped.
  bool TakeBreak();
  // The run is over: bytes read and not taken go back to the input, and the port gives it back.
  // Once; later calls do nothing.
  void Finish();

 private:
  StreamPort Port;
  bool InputEnded = false;
  bool Finished = false;
  // A CR ended the last line and whether an LF follows it could not be seen then: an LF that
  // comes first in the next line belongs to that line end.
  bool LastWasCR = false;
  // The bytes not yet taken moved to the buffer's start.
  void Compact();
  // Reads more of the input behind the bytes not yet taken: the count read, 0 at the input's end
  // (which is then marked), -1 when a signal woke the wait.
  long ReadMore();
  // The key of the character of several bytes that starts at the front of the buffer.
  Key CharacterKey();
  // Takes the LF of a CR LF line end when it is there already; never waits for it.
  void TakeLineFeedAfterCR();
  // The reply's line is in: bytes read past it go back to the input where the port can do that.
  void GiveBackTheRest();
  std::uint8_t Buffer[512];
  std::size_t BufferStart = 0, BufferEnd = 0;
};

class StreamDevice : public Device {
 public:
  explicit StreamDevice(StreamPort port);
  StreamDevice(const StreamDevice&) = delete;
  StreamDevice& operator=(const StreamDevice&) = delete;

  bool ShowsFrames() const override;
  void Draw(const Screen& screen) override;
  void Text(std::string_view bytes) override;
  Key ReadKey() override;
  bool TakeBreak() override;
  void Tone(unsigned hz) override;
  void Bell() override;
  void Finish(const Screen& screen, const RunEnd& end, std::string_view trailing,
              const Screen& beforeTrailing) override;
  void LateLine(std::string_view line) override;

 private:
  StreamPort Port;
  StreamReply Reply;
};

}  // namespace console
