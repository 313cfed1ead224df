// A device for tests: scripted keys, a virtual clock and date that advance as they are read (the
// platform calls it hands console::Start), and a record of every frame, tone, bell, text write
// and the end of the run.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/platform.h"

namespace console {

inline constexpr long HundredthsPerDay = 24L * 60 * 60 * 100;

// Virtual time in hundredths of a second since midnight of the start date.
struct ToneRecord {
  unsigned Hz = 0;
  long Start = 0;
  long Stop = -1;  // -1 while it sounds
};

// One scripted key; a key with StopSignal set delivers no key but makes that stop signal pending.
struct ScriptedKey {
  ScriptedKey(Key value, int stopSignal = 0) : Value(value), StopSignal(stopSignal) {}
  Key Value;
  int StopSignal = 0;
};

// A plain value: a test that wants a fresh device assigns one (device = TestDevice{}), between
// runs, and Start hands the console this device's own calls.
class TestDevice : public Device {
 public:
  // The platform calls that Start(TestDevice&) hands the console, each given this device: its
  // virtual clock and date, the stop signal it makes pending, the pacing clock, standard error
  // as ErrorLines; no interrupt from outside. A test may put its own in for one of them before Start.
  PlatformCalls Calls = DeviceCalls();
  static PlatformCalls DeviceCalls();

  // What LoadScreen hands the model at Start.
  Screen Initial{};

  // Keys, delivered one per ReadKey in order; when they run out ReadKey gives EndOfInput.
  std::deque<ScriptedKey> Keys;
  void Type(std::string_view bytes);  // each byte as a key (0Dh is Enter)
  void Enter();
  void Extended();  // a cursor or function key
  void CtrlBreak();
  void Stop(int signal);  // the signal arrives while the program waits for this key

  // Ctrl-Break arrives while the program writes: TakeBreak answers true once, at the call
  // that comes with the BreakAtWrite-th text write (1-based, counting WriteText calls); 0 = never.
  long BreakAtWrite = 0;
  // Ctrl-Break typed at virtual time BreakAtTime (hundredths since midnight of the start date):
  // TakeBreak answers true once, at the first call from then on; -1 = never.
  long BreakAtTime = -1;
  // A stop signal that is pending from the StopAtWrite-th text write on; 0 = never.
  long StopAtWrite = 0;
  int StopSignal = 15;
  int PendingSignal = 0;  // a stop signal that a scripted key made pending

  // The clock: Now advances by Step hundredths at every ReadClock, after the read.
  long Now = 12L * 60 * 60 * 100;  // 12:00:00.00
  long Step = 1;
  CalendarDate Date{2026, 12, 22, 2};
  long ClockReads = 0;
  // The pacing clock, in nanoseconds; sleeps move it on at once.
  long long MonotonicNs = 0;
  long long SleptNs = 0;

  std::vector<ToneRecord> Tones;
  int Bells = 0;
  std::string TextLog;     // every byte given to Text, in order
  std::string ErrorLines;  // every line for standard error (WriteErrorLine), each ended by LF
  long TextCalls = 0;
  std::vector<Change> Changes;               // every change of the model, in order
  std::vector<Screen> Frames;                // every frame drawn, in order
  std::vector<long long> FrameNs;            // the pacing clock when each frame was drawn
  std::vector<FrameChanges> FrameChangeLog;  // what the console said changed, for each frame
  bool Finished = false;
  int FinishCode = -1;
  long FinishedAt = -1;  // the virtual time of Finish
  RunEnd FinishEnd{};
  std::string FinishTrailing;
  Screen FinishBeforeTrailing{};
  Screen FinalScreen{};

  // Called for every change of the model while this device runs; tests override it to look at
  // the model between frames.
  virtual void Changed(const Screen& screen, Change what);
  // The virtual clock, as the platform seam reads it.
  virtual ClockTime ReadClock();
  virtual CalendarDate ReadDate();

  void LoadScreen(Screen& screen) override;
  void Draw(const Screen& screen) override;
  void DrawChanges(const Screen& screen, const FrameChanges& changes) override;
  void Text(std::string_view bytes) override;
  Key ReadKey() override;
  bool TakeBreak() override;
  void Tone(unsigned hz) override;
  void Bell() override;
  void Finish(const Screen& screen, const RunEnd& end, std::string_view trailing,
              const Screen& beforeTrailing) override;

  // The stop signal pending now, as the platform seam asks.
  int PendingStop() const;
};

// Starts the console on `device` with the device's Calls, each handed `device` itself.
void Start(TestDevice& device);

// A blank screen in `attribute` with the cursor at `column`, `row`: a start screen for tests.
Screen BlankScreen(std::uint8_t attribute = 0x07, int column = 1, int row = 1);
// The text of columns `first`..`last` (1-based) of visible row `row` (1-based).
std::string RowText(const Screen& screen, int row, int first = 1, int last = Columns);

}  // namespace console
