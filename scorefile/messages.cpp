// The operator's messages about the score file: the texts, their colours, their layout on the
// screen's width, and the alert that ends each.
#include "scorefile/messages.h"

#include <initializer_list>

#include "console/console.h"
#include "screenkit/ticks.h"

namespace scorefile {
namespace {

constexpr std::uint8_t Red = 4;
constexpr std::uint8_t LightGrey = 7;
// The widest line written: the console moves to the next row on writing the 80th column, and a
// line end after it would leave an empty row.
constexpr std::size_t LineWidth = console::Columns - 1;

// The alert after a message that ends the conversion.
void Alert() {
  screenkit::Beep();
  screenkit::ThreeTickPause();
}

// A message in red, alert and all.
void SayInRed(const std::vector<std::string>& lines) {
  console::SetTextColor(Red);
  for (const std::string& line : lines) console::WriteLine(line);
  Alert();
}

// A message about a file that needs the operator's hand, in red. A Ctrl-Break or stop signal
// that came once the file had begun to change has ended the run, and the console shows nothing
// more: the device then writes the lines below what the display was given back with, so that the
// operator still learns that the file must be looked at.
void TellWhatNeedsAHand(const std::vector<std::string>& lines) {
  console::SetTextColor(Red);
  for (const std::string& line : lines) console::WriteUrgentLine(line);
  Alert();
}

// The operator's word for what a file beside the name holds.
std::string_view WhatItHolds(BesideHolds holds) {
  return holds == BesideHolds::OldText ? "the scores" : "the new scores, perhaps unfinished,";
}

// What the operator does when a file sits under the name and one of ours beside it: only the
// operator can tell which holds the scores.
constexpr std::string_view KeepOne =
    "Keep the file that holds the scores as SCOREDAT.TLV and remove the other";

std::vector<std::string> LeftBesideLines(const BesideFile& beside, ReplaceStatus status);

}  // namespace

std::vector<std::string> LayOutWords(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    // The next word and the spaces before it.
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::size_t spaces = 0;
    for (std::size_t back = at; back > 0 && text[back - 1] == ' '; --back) ++spaces;
    std::string_view word = text.substr(at, end - at);
    at = end;
    if (!line.empty() && line.size() + spaces + word.size() <= LineWidth) {
      line.append(spaces, ' ');
      line += word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    // A word wider than a line is cut where the line ends.
    while (word.size() > LineWidth) {
      lines.emplace_back(word.substr(0, LineWidth));
      word.remove_prefix(LineWidth);
    }
    line = word;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

namespace {

// A file of this run that could not be removed, after the replace came to `status`.
std::vector<std::string> LeftBesideLines(const BesideFile& beside, ReplaceStatus status) {
  const std::string name(View(beside.Name));
  if (beside.Holds == BesideHolds::NewText) {
    return LayOutWords("A copy of the new text is left in " + name +
                       ", which could not be removed.");
  }
  const std::string_view done = status == ReplaceStatus::Replaced
                                    ? "SCOREDAT.TLV has been converted, but the old scores are "
                                      "still in "
                                    : "The old scores are also in ";
  return LayOutWords(std::string(done) + name +
                     ", which could not be removed; remove it before this program runs again.");
}

}  // namespace

void TellCannotOpen() {
  SayInRed({"Cannot open SCOREDAT.TLV.  I am assuming there is none present and will",
            "let the main program create it."});
}

// Told for every value that is no number (a date line among them), the value lines of entry 10
// included: a silent return there would look like a conversion that worked. A read of the file
// that fails is told as a file that cannot be read instead.
void TellAlreadyUpdated() {
  console::SetTextColor(LightGrey);
  console::WriteLine("");
  console::WriteLine("SCOREDAT.TLV has already been updated!  Aborting update process.");
  Alert();
}

// Nothing of the folder has been looked at: the other run may be in the middle of its replace.
void TellBusy() {
  SayInRed(LayOutWords(
      "Another run of TOLV_UP is converting SCOREDAT.TLV.  This run has changed nothing."));
}

// A file that is there but cannot be read is no sign that there is none: the game could not
// create it either, so the system's reason is told instead of the cannot-open message. The
// reason is laid out on word boundaries, however long the system's words are.
void TellCannotRead(const FailureReason& reason) {
  const std::string said = "Cannot read SCOREDAT.TLV: " + std::string(View(reason)) + ".";
  constexpr std::string_view Left = "The file has been left as it is.";
  // One line where it fits the screen's width without wrapping, else the reason and the rest.
  if (said.size() + 2 + Left.size() <= LineWidth) {
    SayInRed({said + "  " + std::string(Left)});
    return;
  }
  std::vector<std::string> lines = LayOutWords(said);
  lines.emplace_back(Left);
  SayInRed(lines);
}

// The lines of `first`, then those that tell of a file of this run left beside the name, in one
// message with one alert: one that needs a hand once a file is left.
void SayWithLeftBeside(std::vector<std::string> first, const BesideFile& left,
                       ReplaceStatus status) {
  if (left.Holds == BesideHolds::Nothing) {
    SayInRed(first);
    return;
  }
  for (std::string& line : LeftBesideLines(left, status)) first.push_back(std::move(line));
  TellWhatNeedsAHand(first);
}

void TellCannotWrite(const BesideFile& left) {
  SayWithLeftBeside({"Cannot write SCOREDAT.TLV.  The old file has been kept unchanged."}, left,
                    ReplaceStatus::NotWritten);
}

// Their text wins.
void TellChanged(const BesideFile& left) {
  SayWithLeftBeside(
      {"SCOREDAT.TLV changed while it was being converted", "and has been left as it now is."},
      left, ReplaceStatus::Changed);
}

void TellIncomplete() {
  TellWhatNeedsAHand(
      {"Writing SCOREDAT.TLV failed part way.  Check the file before the game", "uses it."});
}

// The scores may be in that file alone: nothing is converted and nothing removed, and the
// operator learns which file holds what and what to do.
void TellEarlierRunLeft(const BesideFile& beside, bool underName) {
  const std::string name(View(beside.Name));
  if (!underName) {
    const std::string_view check = beside.Holds == BesideHolds::OldText ? "" : "check it, ";
    TellWhatNeedsAHand(LayOutWords(
        "Cannot open SCOREDAT.TLV.  An earlier run left " + std::string(WhatItHolds(beside.Holds)) +
        " in " + name + "; " + std::string(check) + "rename it to SCOREDAT.TLV and run again."));
    return;
  }
  TellWhatNeedsAHand(LayOutWords("An earlier run was cut off and left " +
                                 std::string(WhatItHolds(beside.Holds)) + " in " + name +
                                 ", beside SCOREDAT.TLV.  " + std::string(KeepOne) +
                                 ", then run again.  Nothing has been converted."));
}

// Said in light grey, as no failure: the conversion goes on.
void TellRemovedCopy(const BesideFile& beside) {
  console::SetTextColor(LightGrey);
  for (const std::string& line :
       LayOutWords("An earlier run was cut off after it had written this conversion to " +
                   std::string(View(beside.Name)) + "; that copy has been removed.")) {
    console::WriteLine(line);
  }
}

void TellStranded(const BesideFile& beside) {
  const std::string name(View(beside.Name));
  const std::string_view what =
      beside.Holds == BesideHolds::OldText ? "The scores" : "The new scores";
  if (!beside.NameTaken) {
    TellWhatNeedsAHand(LayOutWords("Writing SCOREDAT.TLV failed part way.  " + std::string(what) +
                                   " are now in " + name +
                                   "; rename it to SCOREDAT.TLV before the game starts."));
    return;
  }
  TellWhatNeedsAHand(LayOutWords(
      "Writing SCOREDAT.TLV failed part way, and another program has put a file under its "
      "name.  " +
      std::string(what) + " are now in " + name + ".  " + std::string(KeepOne) +
      " before the game starts."));
}

void TellLeftBeside(const BesideFile& beside, ReplaceStatus status) {
  TellWhatNeedsAHand(LeftBesideLines(beside, status));
}

}  // namespace scorefile
