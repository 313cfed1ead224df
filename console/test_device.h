// A device for tests: scripted keys, a virtual clock and date that advance as they are read,
// and a record of every tone, bell, text write and the end of the run.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace console {

inline constexpr long HundredthsPerDay = 24L * 60 * 60 * 100;

// Virtual time in hundredths of a second since midnight of the start date.
struct ToneRecord {
  unsigned Hz = 0;
  long Start = 0;
  long Stop = -1;  // -1 while it sounds
};

class TestDevice : public Device {
 public:
  // What LoadScreen hands the model at Start.
  Screen Initial{};

  // Keys, delivered one per ReadKey in order; when they run out ReadKey gives EndOfInput.
  std::deque<Key> Keys;
  void Type(std::string_view bytes);  // each byte as a key (0Dh is Enter)
  void Enter();
  void Extended();  // a cursor or function key
  void CtrlBreak();
  void Stop(int signal);

  // Ctrl-Break arrives while the program writes: TakeBreak answers true once, at the call
  // that comes with the BreakAtWrite-th text write (1-based, counting WriteText calls); 0 = never.
  long BreakAtWrite = 0;
  // A stop signal that is pending from the StopAtWrite-th text write on; 0 = never.
  long StopAtWrite = 0;
  int StopSignal = 15;

  // The clock: Now advances by Step hundredths at every ReadClock, after the read.
  long Now = 12L * 60 * 60 * 100;  // 12:00:00.00
  long Step = 1;
  CalendarDate Date{2026, 12, 22, 2};
  long ClockReads = 0;

  std::vector<ToneRecord> Tones;
  int Bells = 0;
  std::string TextLog;     // every byte given to Text, in order
  long TextCalls = 0;
  std::vector<Change> Changes;  // every change reported, in order
  bool Finished = false;
  int FinishCode = -1;
  Screen FinalScreen{};

  void LoadScreen(Screen& screen) override;
  void Changed(const Screen& screen, Change what) override;
  void Text(std::string_view bytes) override;
  Key ReadKey(const Screen& screen) override;
  int PendingStop() override;
  bool TakeBreak() override;
  ClockTime ReadClock() override;
  CalendarDate ReadDate() override;
  void ToneOn(unsigned hz) override;
  void ToneOff() override;
  void Bell() override;
  void Finish(const Screen& screen, int exitCode) override;
};

// A blank screen in `attribute` with the cursor at `column`, `row`: a start screen for tests.
Screen BlankScreen(std::uint8_t attribute = 0x07, int column = 1, int row = 1);
// The text of columns `first`..`last` (1-based) of visible row `row` (1-based).
std::string RowText(const Screen& screen, int row, int first = 1, int last = Columns);

}  // namespace console
