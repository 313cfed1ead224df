// The conversion of the score file from the old layout to the new one, step by step, through the
// file layer it is handed; what the operator is told is in messages.cpp.
#include "scorefile/scorefile.h"

#include <array>
#include <string_view>

#include "console/console.h"
#include "scorefile/messages.h"
#include "scorefile/score_read.h"
#include "scorefile/score_write.h"

namespace scorefile {
namespace {

// The reading pass's bytes come through here: before each read the console is asked whether
// the run goes on, so that a Ctrl-Break or a stop signal while a huge file is read ends the run
// between two reads instead of after the file has been replaced.
struct BreakableSource {
  ReadSource File;
  bool Broken = false;  // the run ended during the reading pass
};

// A read of the file, unless the run has ended: then a failing read, which ends the pass.
std::ptrdiff_t ReadUnlessBroken(void* context, std::uint8_t* buffer, std::size_t size,
                                std::uint64_t offset) {
  BreakableSource& source = *static_cast<BreakableSource*>(context);
  if (source.Broken || !console::BreakPoint()) {
    source.Broken = true;
    return -1;
  }
  return source.File.ReadAt(source.File.Context, buffer, size, offset);
}

// Decimal text of `number`, with a "0" in front when it has a single digit.
std::string TwoOrMoreDigits(unsigned number) {
  std::string text = std::to_string(number);
  if (text.size() == 1) text.insert(text.begin(), '0');
  return text;
}

// True where `line` is a date as DateStamp writes it, MM/DD/YYYY.
bool IsDateLine(std::string_view line) {
  if (line.size() != 10 || line[2] != '/' || line[5] != '/') return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i != 2 && i != 5 && (line[i] < '0' || line[i] > '9')) return false;
  }
  return true;
}

// True where `copy` is `text` but for the dates: the same lines, each ended by CR LF, with a date
// wherever `text` has one.
bool SameButTheDates(std::string_view copy, std::string_view text) {
  constexpr std::string_view End = "\r\n";
  for (int line = 0; !text.empty(); ++line) {
    const std::size_t ours = text.find(End), theirs = copy.find(End);
    if (ours == std::string_view::npos || theirs == std::string_view::npos) return false;
    const std::string_view a = text.substr(0, ours), b = copy.substr(0, theirs);
    // Each entry's second line is its date (see AppendEntry).
    if (line % 4 == 1 ? !IsDateLine(a) || !IsDateLine(b) : a != b) return false;
    text.remove_prefix(ours + End.size());
    copy.remove_prefix(theirs + End.size());
  }
  return copy.empty();
}

// True where the copy of the new text beside the name is, but for its dates, the text that this
// run makes of the file under the name: a run cut off after it had written the same conversion,
// whose copy holds nothing that the file under the name does not.
bool IsThisConversion(const FileLayer& files, OpenFile& file, std::string_view text) {
  std::array<char, MaxNewLayoutLength + 1> copy;
  const std::ptrdiff_t got = files.ReadBeside(file, copy.data(), copy.size());
  if (got < 0 || static_cast<std::size_t>(got) > MaxNewLayoutLength) return false;
  return SameButTheDates(std::string_view(copy.data(), static_cast<std::size_t>(got)), text);
}

// How long a run waits for another run of this program to let go of the score file's folder, and
// how often it looks again meanwhile: a conversion takes moments, one that ends in a message a few
// seconds more (its alert).
constexpr long long LockWaitNs = 10'000'000'000LL;
constexpr long long LockLookNs = 10'000'000LL;

// The layer's Open, asked again while another run holds the score file's folder, until that run
// has let go or LockWaitNs has passed (Busy then). `broken` is set where the run ended meanwhile.
OpenStatus OpenOnceFree(const FileLayer& files, OpenFile& file, ReadSource& source,
                        FailureReason& reason, BesideFile& beside, bool& broken) {
  const long long start = console::MonotonicNs();
  OpenStatus opened = files.Open(files.Context, file, source, reason, beside);
  // Counted as well as timed, so that a clock that stands still cannot keep the run waiting.
  for (long long looks = 0; opened == OpenStatus::Busy && looks < LockWaitNs / LockLookNs;
       ++looks) {
    if (console::MonotonicNs() - start >= LockWaitNs) break;
    if (!console::Pause(LockLookNs)) {
      broken = true;
      break;
    }
    opened = files.Open(files.Context, file, source, reason, beside);
  }
  return opened;
}

// The replace's answer, told; a file of this run left beside the name is told after it.
UpgradeOutcome TellReplace(ReplaceStatus status, const BesideFile& beside) {
  const bool besideLeft = beside.Holds != BesideHolds::Nothing;
  switch (status) {
    case ReplaceStatus::Replaced:
      if (besideLeft) TellLeftBeside(beside, status);
      return UpgradeOutcome::Converted;
    case ReplaceStatus::NotWritten:
      TellCannotWrite(beside);
      return UpgradeOutcome::NotConverted;
    case ReplaceStatus::Changed:
      TellChanged(beside);
      return UpgradeOutcome::NotConverted;
    // The scores beside the name, or the file half old, half new: the operator must act before
    // the game starts.
    case ReplaceStatus::Incomplete:
      if (besideLeft) {
        TellStranded(beside);
      } else {
        TellIncomplete();
      }
      return UpgradeOutcome::Incomplete;
    // The run is over and nothing is told of the file, which is as it was.
    case ReplaceStatus::Stopped:
      if (besideLeft) TellLeftBeside(beside, status);
      return UpgradeOutcome::Interrupted;
  }
  return UpgradeOutcome::Incomplete;  // the safest word should no case match
}

}  // namespace

std::string DateStamp() {
  const console::CalendarDate date = console::ReadDate();
  return TwoOrMoreDigits(date.Month) + "/" + TwoOrMoreDigits(date.Day) + "/" +
         TwoOrMoreDigits(date.Year);
}

UpgradeOutcome UpgradeScoreFile(const FileLayer& files) {
  // The record of the file lives to the end of the conversion: the layer holds the file, its
  // folder and whatever else it took for the run until then.
  OpenFile file;
  ReadSource source;
  FailureReason reason;
  BesideFile beside;
  // Another run that holds the folder is waited for, so that nothing it has beside the name
  // meanwhile is taken for an earlier run's, and what it did is found as it left it.
  bool broken = false;
  const OpenStatus opened = OpenOnceFree(files, file, source, reason, beside, broken);
  if (broken) return UpgradeOutcome::Interrupted;
  if (opened == OpenStatus::Busy) {
    TellBusy();
    return UpgradeOutcome::NotConverted;
  }
  // A file of ours beside the name may hold the only copy of the scores, whatever is under the
  // name now (the game makes a new file where it finds none): nothing is converted or removed
  // until the operator has put the right file under the name. Only a copy of the new text beside
  // a file that reads whole may turn out to be this very conversion, below.
  const bool mayBeOurs = beside.Holds == BesideHolds::NewText && opened == OpenStatus::Opened;
  if (beside.Holds != BesideHolds::Nothing && !mayBeOurs) {
    FailureReason ignored;
    if (opened == OpenStatus::Opened) files.Close(file, ignored);
    TellEarlierRunLeft(beside, opened != OpenStatus::Missing);
    return UpgradeOutcome::NotConverted;
  }
  switch (opened) {
    case OpenStatus::Opened:
      break;
    case OpenStatus::Missing:
      TellCannotOpen();
      return UpgradeOutcome::Missing;
    case OpenStatus::Unreadable:
      TellCannotRead(reason);
      return UpgradeOutcome::NotConverted;
    case OpenStatus::Busy:  // told above
      return UpgradeOutcome::NotConverted;
  }
  BreakableSource breakable{source};
  ScoreReader reader;
  StartReading(reader, ReadSource{ReadUnlessBroken, &breakable});
  ScoreTable table{};
  const ReadOutcome outcome = ReadScoreTable(reader, table);
  const bool readWell = files.Close(file, reason);
  // A break is no failure of the file: the run is over, nothing is told and nothing written.
  if (breakable.Broken) return UpgradeOutcome::Interrupted;
  if (mayBeOurs && (!readWell || outcome != ReadOutcome::Complete)) {
    TellEarlierRunLeft(beside, true);
    return UpgradeOutcome::NotConverted;
  }
  if (!readWell) {
    TellCannotRead(reason);
    return UpgradeOutcome::NotConverted;
  }
  if (outcome != ReadOutcome::Complete) {
    TellAlreadyUpdated();
    return UpgradeOutcome::AlreadyUpdated;
  }
  // The last moment at which a break keeps the old file: once it is replaced, it stays.
  if (!console::BreakPoint()) return UpgradeOutcome::Interrupted;
  NewLayoutText text;
  for (const ScoreEntry& entry : table) AppendEntry(text, entry, DateStamp());
  if (mayBeOurs) {
    if (!IsThisConversion(files, file, View(text)) || !files.RemoveBeside(file)) {
      TellEarlierRunLeft(beside, true);
      return UpgradeOutcome::NotConverted;
    }
    TellRemovedCopy(beside);
    if (!console::BreakPoint()) return UpgradeOutcome::Interrupted;
  }
  // Asked once more when the new text is ready, just before the file changes: a break during the
  // writing of a temporary file keeps the old file too.
  BesideFile left;
  const ReplaceStatus replaced = files.Replace(file, View(text), console::BreakPoint, left);
  return TellReplace(replaced, left);
}

}  // namespace scorefile
