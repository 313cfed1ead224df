// The test device: scripted keys, a virtual clock handed to the console as its platform calls,
// and records of what the program did.
#include "console/test_device.h"

namespace console {
namespace {

// The platform calls, each on the device it is handed.
TestDevice& Of(void* context) { return *static_cast<TestDevice*>(context); }
// Each of these functions casts the context back to a TestDevice, so calls.Context must hold one
// before the console uses them.
ClockTime DeviceClock(void* context) { return Of(context).ReadClock(); }
CalendarDate DeviceDate(void* context) { return Of(context).ReadDate(); }
int DeviceStop(void* context) { return Of(context).PendingStop(); }
bool NoInterrupt(void*) { return false; }
bool NoFrameWanted(void*) { return false; }
long long DeviceMonotonic(void* context) { return Of(context).MonotonicNs; }
// A sleep returns at once and moves only the pacing clock; Now stays put, so pacing never ages the
// time of day.
void DeviceSleep(void* context, long long ns) {
  Of(context).MonotonicNs += ns;
  Of(context).SleptNs += ns;
}
void DeviceErrorLine(void* context, std::string_view line) {
  Of(context).ErrorLines.append(line).push_back('\n');
}
void DeviceChanged(void* context, const Screen& screen, Change what) {
  Of(context).Changed(screen, what);
}

}  // namespace

// Context is not set here; Start fills it in.
PlatformCalls TestDevice::DeviceCalls() {
  return PlatformCalls{DeviceClock,   DeviceDate,      DeviceStop,  NoInterrupt,
                       NoFrameWanted, DeviceMonotonic, DeviceSleep, DeviceErrorLine};
}

void Start(TestDevice& device) {
  // Works on a copy, so the device's own Calls never holds a pointer to a device and stays valid
  // when the device is assigned or copied.
  PlatformCalls calls = device.Calls;
  calls.Context = &device;
  Start(device, calls);
}

void TestDevice::Type(std::string_view bytes) {
  // Unsigned, so bytes from 80h up keep their value instead of turning negative.
  for (unsigned char b : bytes) Keys.emplace_back(Key{KeyKind::Byte, b});
}
void TestDevice::Enter() { Keys.emplace_back(Key{KeyKind::Byte, 0x0D}); }
void TestDevice::Extended() { Keys.emplace_back(Key{KeyKind::Extended, 0}); }
void TestDevice::CtrlBreak() { Keys.emplace_back(Key{KeyKind::Break, 0}); }
void TestDevice::Stop(int signal) { Keys.emplace_back(Key{KeyKind::None, 0}, signal); }

// Start: this device watches the model from now on.
void TestDevice::LoadScreen(Screen& screen) {
  WatchChanges(DeviceChanged, this);
  screen = Initial;
}

void TestDevice::Changed(const Screen&, Change what) { Changes.push_back(what); }

void TestDevice::Draw(const Screen& screen) {
  Frames.push_back(screen);
  FrameNs.push_back(MonotonicNs);
}

void TestDevice::DrawChanges(const Screen& screen, const FrameChanges& changes) {
  // Draw called directly adds a frame without an entry here, so the two logs share indexes only
  // while every frame comes through DrawChanges.
  FrameChangeLog.push_back(changes);
  Draw(screen);
}

void TestDevice::Text(std::string_view bytes) {
  ++TextCalls;
  TextLog.append(bytes);
}

Key TestDevice::ReadKey() {
  if (Keys.empty()) return Key{KeyKind::EndOfInput, 0};
  // Copied before pop_front, which would leave a reference dangling.
  const ScriptedKey key = Keys.front();
  Keys.pop_front();
  if (key.StopSignal != 0) PendingSignal = key.StopSignal;
  return key.Value;
}

int TestDevice::PendingStop() const {
  if (PendingSignal != 0) return PendingSignal;
  // With StopAtWrite 3 this holds once two writes are done (2 + 1 >= 3) and at every later poll; a
  // scripted key's signal goes first.
  if (StopAtWrite > 0 && TextCalls + 1 >= StopAtWrite) return StopSignal;
  return 0;
}

// The break is pending once BreakAtWrite - 1 text writes are done, and is taken by the first
// poll after that: the one that comes with the next text write, unless a key read comes first.
bool TestDevice::TakeBreak() {
  if (BreakAtTime >= 0 && Now >= BreakAtTime) {
    // Disarmed so that it answers once; a write break due at the same time waits for the next
    // call.
    BreakAtTime = -1;
    Keys.clear();
    return true;
  }
  if (BreakAtWrite > 0 && TextCalls + 1 >= BreakAtWrite) {
    BreakAtWrite = 0;
    Keys.clear();
    return true;
  }
  return false;
}

ClockTime TestDevice::ReadClock() {
  ++ClockReads;
  // Now itself runs on past midnight and only the reading wraps: 8639999 reads 23:59:59.99, and
  // 8640000 reads 00:00:00.00.
  const long t = Now % HundredthsPerDay;
  Now += Step;
  return ClockTime{static_cast<std::uint8_t>(t / 360000), static_cast<std::uint8_t>(t / 6000 % 60),
                   static_cast<std::uint8_t>(t / 100 % 60), static_cast<std::uint8_t>(t % 100)};
}

CalendarDate TestDevice::ReadDate() { return Date; }

void TestDevice::Tone(unsigned hz) {
  // A new tone also ends the one sounding: 440 at time 100, 880 at 150 and 0 at 170 leave the
  // records 100 to 150 and 150 to 170.
  if (!Tones.empty() && Tones.back().Stop < 0) Tones.back().Stop = Now;
  if (hz != 0) Tones.push_back(ToneRecord{hz, Now, -1});
}

void TestDevice::Bell() { ++Bells; }

void TestDevice::Finish(const Screen& screen, const RunEnd& end, std::string_view trailing,
                        const Screen& beforeTrailing) {
  // The first end of the run is the one kept.
  if (Finished) return;
  // Closes a tone still sounding, so its Stop equals FinishedAt.
  Tone(0);
  Finished = true;
  FinishEnd = end;
  FinishCode = ExitCodeOf(end);
  FinishedAt = Now;
  FinishTrailing = std::string(trailing);
  FinishBeforeTrailing = beforeTrailing;
  FinalScreen = screen;
}

Screen BlankScreen(std::uint8_t attribute, int column, int row) {
  Screen s{};
  for (auto& line : s.Cells) line.fill(Cell{' ', attribute});
  s.CursorColumn = column;
  s.CursorRow = row;
  s.TextAttribute = attribute;
  return s;
}

std::string RowText(const Screen& screen, int row, int first, int last) {
  std::string text;
  // The bounds are not checked: row and first start at 1, and first above last gives an empty
  // text.
  for (int c = first; c <= last; ++c)
    text += static_cast<char>(screen.Cells[row - 1][c - 1].Character);
  return text;
}

}  // namespace console
