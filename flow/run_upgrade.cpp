// The upgrade run from start to farewell, and the variables it holds for the whole run.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "flow/flow.h"
#include "scorefile/scorefile.h"
#include "screenkit/screen_image.h"
#include "screenkit/ticks.h"

namespace flow {
namespace {

// Held for the whole run: the line typed at the prompt (without its line end), and the cursor and
// all 80 x 25 cells as the run found them.
std::string Reply;
screenkit::CursorPos SavedCursor = 0;
screenkit::ScreenImage SavedScreen;

struct InstructionLine {
  std::uint8_t Colour;
  std::string_view Text;
};

// Rows 2 to 14 under the title bar, one entry a row; the last is the prompt.
constexpr std::array<InstructionLine, 13> Instructions{{
    {11, "Thank you for taking the time to update TOLVANE."},
    {11, "At the end of the SYSOP.TLV document is a listing of all fixes, changes, and"},
    {11, "additions that have been made to the game, too numerous to mention here."},
    {11, ""},
    {12, "The upgrade process will update your SCOREDAT.TLV file to reflect the new data"},
    {12, "structure.  Remember to add the new line in the configuration files as"},
    {12, "indicated in UPGRADE.TLV.  Also remember to copy all the new executable files"},
    {12, "into the TOLVANE directory."},
    {12, ""},
    {14, "Be sure that you are in the old TOLVANE directory before running continuing..."},
    {14, ""},
    {13, "Press ENTER to continue with the installation process or any other key to"},
    {13, "abort: "},
}};

constexpr std::string_view AbortMessage =
    "Operation aborted.  Now returning to our regularly scheduled programming...";
constexpr std::string_view Farewell = "Thank you for using TOLVANE!";
constexpr std::uint8_t LightGrey = 7;

// The whole screen, as saved at start and written back at the end.
constexpr std::uint8_t FirstColumn = 1, FirstRow = 1, LastColumn = 80, LastRow = 25;

// Rows 2 to 14: each group's colour before its first line, the prompt last and open.
void ShowInstructions() {
  // The background stays as ShowTitle left it; the prompt has no line end, so the typing is
  // echoed right after it.
  std::uint8_t colour = 0xFF;
  for (std::size_t i = 0; i < Instructions.size(); ++i) {
    const InstructionLine& line = Instructions[i];
    if (line.Colour != colour) {
      colour = line.Colour;
      console::SetTextColor(colour);
    }
    if (i + 1 < Instructions.size()) {
      console::WriteLine(line.Text);
    } else {
      console::WriteText(line.Text);
    }
  }
}

// The abort message on row 2, then the alert.
void ShowAborted() {
  ShowTitle();
  console::SetTextColor(LightGrey);
  console::WriteLine(AbortMessage);
  screenkit::Beep();
  screenkit::ThreeTickPause();
}

// Title once more, the operator's screen back, the farewell below where the cursor stood.
void Close() {
  ShowTitle();
  screenkit::RestoreScreen(SavedScreen, SavedCursor, FirstColumn, FirstRow, LastColumn, LastRow);
  console::SetTextColor(LightGrey);
  console::WriteLine("");
  console::WriteLine(Farewell);
}

}  // namespace

// A script that runs the upgrade must be able to tell a file that was kept because of a failure,
// and above all one that must be checked, from a run where nothing went wrong.
int ExitStatusOf(scorefile::UpgradeOutcome outcome) {
  switch (outcome) {
    case scorefile::UpgradeOutcome::Converted:
    case scorefile::UpgradeOutcome::Missing:
    case scorefile::UpgradeOutcome::AlreadyUpdated:
    case scorefile::UpgradeOutcome::Interrupted:  // the run's own end gives the code then
      return 0;
    case scorefile::UpgradeOutcome::NotConverted:
      return NotConvertedExitStatus;
    case scorefile::UpgradeOutcome::Incomplete:
      return CheckTheFileExitStatus;
  }
  return CheckTheFileExitStatus;
}

// A half-written file outweighs the break or signal that came meanwhile: the script must learn
// that the file needs a look, which 255 or 128 + n would hide.
int ExitStatusOfEndedRun(scorefile::UpgradeOutcome outcome, int code) {
  return ExitStatusOf(outcome) == CheckTheFileExitStatus ? CheckTheFileExitStatus : code;
}

// The run, step by step; returns the conversion's exit status, or the code of whatever ended it
// early.
int RunUpgrade(const scorefile::FileLayer& files) {
  // After every step the run stops at once when Ctrl-Break or a stop signal has ended it:
  // above all, nothing is converted after a break at the prompt, and the screen is not
  // written back.
  screenkit::SaveScreen(SavedScreen, SavedCursor, FirstColumn, FirstRow, LastColumn, LastRow);
  if (console::Ended()) return console::ExitCode();
  ShowTitle();
  if (console::Ended()) return console::ExitCode();
  ShowInstructions();
  if (console::Ended()) return console::ExitCode();
  Reply = console::ReadLine();
  if (console::Ended()) return console::ExitCode();
  // Only a line ended by ENTER can confirm. An input that ran out first (a pipe or file that
  // ended, a terminal that hung up) aborts even with nothing typed: nobody said yes.
  // On the abort path nothing was converted, so nothing needs a look.
  scorefile::UpgradeOutcome outcome = scorefile::UpgradeOutcome::Converted;
  int status = 0;
  if (!Reply.empty() || console::InputClosed()) {
    ShowAborted();
  } else {
    outcome = scorefile::UpgradeScoreFile(files);
    status = ExitStatusOf(outcome);
  }
  if (console::Ended()) return ExitStatusOfEndedRun(outcome, console::ExitCode());
  Close();
  if (console::Ended()) return ExitStatusOfEndedRun(outcome, console::ExitCode());
  console::End(console::RunEnd{console::EndKind::Normal, status, 0});
  return status;
}

}  // namespace flow
