// The test device: scripted keys, a virtual clock and records of what the program did.
#include "console/test_device.h"

namespace console {

void TestDevice::Type(std::string_view bytes) {
  for (unsigned char b : bytes) Keys.push_back(Key{KeyKind::Byte, b, 0});
}
void TestDevice::Enter() { Keys.push_back(Key{KeyKind::Byte, 0x0D, 0}); }
void TestDevice::Extended() { Keys.push_back(Key{KeyKind::Extended, 0, 0}); }
void TestDevice::CtrlBreak() { Keys.push_back(Key{KeyKind::Break, 0, 0}); }
void TestDevice::Stop(int signal) { Keys.push_back(Key{KeyKind::Stop, 0, SignalExitBase + signal}); }

void TestDevice::LoadScreen(Screen& screen) { screen = Initial; }

void TestDevice::Changed(const Screen&, Change what) { Changes.push_back(what); }

void TestDevice::Text(std::string_view bytes) {
  ++TextCalls;
  TextLog.append(bytes);
}

Key TestDevice::ReadKey(const Screen&) {
  if (Keys.empty()) return Key{KeyKind::EndOfInput, 0, 0};
  Key key = Keys.front();
  Keys.pop_front();
  return key;
}

int TestDevice::PendingStop() {
  if (StopAtWrite > 0 && TextCalls + 1 >= StopAtWrite) return SignalExitBase + StopSignal;
  return 0;
}

// The break is pending once BreakAtWrite - 1 text writes are done, and is taken by the first
// poll after that: the one that comes with the next text write, unless a key read comes first.
bool TestDevice::TakeBreak() {
  if (BreakAtWrite > 0 && TextCalls + 1 >= BreakAtWrite) {
    BreakAtWrite = 0;
    Keys.clear();
    return true;
  }
  return false;
}

ClockTime TestDevice::ReadClock() {
  ++ClockReads;
  const long t = Now % HundredthsPerDay;
  Now += Step;
  return ClockTime{static_cast<std::uint8_t>(t / 360000), static_cast<std::uint8_t>(t / 6000 % 60),
                   static_cast<std::uint8_t>(t / 100 % 60), static_cast<std::uint8_t>(t % 100)};
}

CalendarDate TestDevice::ReadDate() { return Date; }

void TestDevice::ToneOn(unsigned hz) {
  if (!Tones.empty() && Tones.back().Stop < 0) Tones.back().Stop = Now;
  Tones.push_back(ToneRecord{hz, Now, -1});
}

void TestDevice::ToneOff() {
  if (!Tones.empty() && Tones.back().Stop < 0) Tones.back().Stop = Now;
}

void TestDevice::Bell() { ++Bells; }

void TestDevice::Finish(const Screen& screen, int exitCode) {
  if (Finished) return;
  ToneOff();
  Finished = true;
  FinishCode = exitCode;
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
  for (int c = first; c <= last; ++c) text += static_cast<char>(screen.Cells[row - 1][c - 1].Character);
  return text;
}

}  // namespace console
