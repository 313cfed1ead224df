// The conversion of the score file from the old layout to the new one, and what the operator is told.
#include "scorefile/scorefile.h"

#include "console/console.h"
#include "scorefile/file_layer.h"
#include "scorefile/score_read.h"
#include "scorefile/score_write.h"
#include "screenkit/ticks.h"

namespace scorefile {
namespace {

constexpr std::uint8_t Red = 4;
constexpr std::uint8_t LightGrey = 7;

// The alert after a message that ends the conversion.
void Alert() {
  screenkit::Beep();
  screenkit::ThreeTickPause();
}

void TellCannotOpen() {
  console::SetTextColor(Red);
  console::WriteLine("Cannot open SCOREDAT.TLV.  I am assuming there is none present and will");
  console::WriteLine("let the main program create it.");
  Alert();
}

// Told for every failure found while reading, the value lines of entry 10 included: a silent
// return there would look like a conversion that worked.
void TellAlreadyUpdated() {
  console::SetTextColor(LightGrey);
  console::WriteLine("");
  console::WriteLine("SCOREDAT.TLV has already been updated!  Aborting update process.");
  Alert();
}

void TellCannotWrite() {
  console::SetTextColor(Red);
  console::WriteLine("Cannot write SCOREDAT.TLV.  The old file has been kept unchanged.");
  Alert();
}

// Decimal text of `number`, with a "0" in front when it has a single digit.
std::string TwoOrMoreDigits(unsigned number) {
  std::string text = std::to_string(number);
  if (text.size() == 1) text.insert(text.begin(), '0');
  return text;
}

}  // namespace

std::string DateStamp() {
  const console::CalendarDate date = console::ReadDate();
  return TwoOrMoreDigits(date.Month) + "/" + TwoOrMoreDigits(date.Day) + "/" +
         TwoOrMoreDigits(date.Year);
}

void UpgradeScoreFile() {
  ReadSource source;
  if (OpenScoreFile(source) != OpenStatus::Opened) {
    TellCannotOpen();
    return;
  }
  ScoreReader reader;
  StartReading(reader, source);
  ScoreTable table{};
  const ReadOutcome outcome = ReadScoreTable(reader, table);
  CloseScoreFile();
  if (outcome != ReadOutcome::Complete) {
    TellAlreadyUpdated();
    return;
  }
  NewLayoutText text;
  for (const ScoreEntry& entry : table) AppendEntry(text, entry, DateStamp());
  if (!ReplaceScoreFile(View(text))) TellCannotWrite();
}

}  // namespace scorefile
