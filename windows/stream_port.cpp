// Reading and writing the stream device's handles: a read that a control event can wake, writes
// that go out whole, and a console on the input kept from echoing and editing what the program
// echoes and edits itself.
#include "windows/stream_port.h"

#include <algorithm>

#include "windows/platform.h"

namespace windows {

using console::StreamPort;

namespace {

// The reading thread: one ReadFile for each request, its result handed back through Ready. The
// end of a pipe (its writer gone) and a failing read both count as the end of the input.
DWORD WINAPI ReadLoop(void* context) {
  HandleStream& s = *static_cast<HandleStream*>(context);
  for (;;) {
    WaitForSingleObject(s.Want, INFINITE);
    DWORD n = 0;
    s.Got = ReadFile(s.Input, s.Buffer, s.Size, &n, nullptr) ? static_cast<long>(n) : 0;
    SetEvent(s.Ready);
  }
}

// Waits for the thread's bytes or a control event; the event comes back as -1 so that the
// console acts on it, and the read stays asked for, its bytes kept for the next call.
long ReadStream(void* context, std::uint8_t* bytes, std::size_t size) {
  HandleStream& s = *static_cast<HandleStream*>(context);
  if (s.Reader == nullptr) {
    s.Want = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.Ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.Reader = CreateThread(nullptr, 0, ReadLoop, &s, 0, nullptr);
    if (s.Want == nullptr || s.Ready == nullptr || s.Reader == nullptr) return 0;
  }
  // A pipe cannot take back what was read from it: it is read a byte at a time.
  if (!s.InputIsFile && !s.InputIsConsole) size = std::min<std::size_t>(size, 1);
  if (!s.Pending) {
    s.Size = static_cast<DWORD>(std::min(size, sizeof s.Buffer));
    s.Pending = true;
    SetEvent(s.Want);
  }
  // The control event first: when both are set, the event wins and the bytes wait their turn.
  HANDLE waits[2] = {WakeEvent(), s.Ready};
  const bool watchEvents = waits[0] != nullptr;
  const DWORD woke =
      WaitForMultipleObjects(watchEvents ? 2 : 1, watchEvents ? waits : waits + 1, FALSE, INFINITE);
  if (woke != (watchEvents ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0)) return -1;
  s.Pending = false;
  const std::size_t got = static_cast<std::size_t>(std::min<long>(s.Got, static_cast<long>(size)));
  std::copy_n(s.Buffer, got, bytes);
  return static_cast<long>(got);
}

// The next byte of the input without taking it, when it is there already: a pipe's through
// PeekNamedPipe, a file's read and sought back over. Only between reads, with no read asked for.
bool PeekStream(void* context, std::uint8_t& byte) {
  HandleStream& s = *static_cast<HandleStream*>(context);
  if (s.Pending) return false;
  DWORD got = 0;
  if (s.InputIsPipe) {
    DWORD available = 0;
    return PeekNamedPipe(s.Input, &byte, 1, &got, &available, nullptr) && got == 1;
  }
  if (!s.InputIsFile || !ReadFile(s.Input, &byte, 1, &got, nullptr) || got != 1) return false;
  LARGE_INTEGER back{};
  back.QuadPart = -1;
  return SetFilePointerEx(s.Input, back, nullptr, FILE_CURRENT) != 0;
}

// A file seeks back over what was read past the reply's line end.
bool GiveBackStream(void* context, std::size_t count) {
  HandleStream& s = *static_cast<HandleStream*>(context);
  if (!s.InputIsFile || s.Pending) return false;
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(count);
  return SetFilePointerEx(s.Input, back, nullptr, FILE_CURRENT) != 0;
}

void WriteStream(void* context, std::string_view bytes) {
  WriteAllTo(static_cast<HandleStream*>(context)->Output, bytes);
}

// A pipe has no speaker; a console on standard error still gets its bell.
void AlertStream(void* context) {
  const HandleStream& s = *static_cast<HandleStream*>(context);
  if (s.ErrorIsConsole) WriteAllTo(s.Error, "\a");
}

// A console on the input: each key comes as it is typed and shows once, as the program echoes
// it. Ctrl-C stays the console's control event (processed input), Ctrl-Break for the run.
void QuietConsole(HandleStream& s) {
  if (!GetConsoleMode(s.Input, &s.FoundInputMode)) return;
  if (!SetConsoleMode(s.Input, ENABLE_PROCESSED_INPUT)) return;
  s.InputIsConsole = true;
}

// The console's input mode as found, and the keys typed past the reply thrown away, so that the
// shell does not get them.
void FinishStream(void* context) {
  HandleStream& s = *static_cast<HandleStream*>(context);
  if (!s.InputIsConsole) return;
  SetConsoleMode(s.Input, s.FoundInputMode);
  FlushConsoleInputBuffer(s.Input);
  s.InputIsConsole = false;
}

}  // namespace

// The handles kept as they are, a console on the input quieted; the reading thread starts at the
// first read.
StreamPort HandleStreamPort(HandleStream& stream, HANDLE input, HANDLE output, HANDLE error) {
  DWORD mode = 0;
  stream.Input = input;
  stream.Output = output;
  stream.Error = error;
  stream.ErrorIsConsole = error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode);
  QuietConsole(stream);
  const DWORD type = GetFileType(input);
  stream.InputIsFile = type == FILE_TYPE_DISK;
  stream.InputIsPipe = type == FILE_TYPE_PIPE;
  StreamPort port{&stream, ReadStream, WriteStream, AlertStream, FinishStream};
  port.PeekByte = PeekStream;
  port.GiveBack = GiveBackStream;
  return port;
}

}  // namespace windows
