// A power loss at every DOS request of the file layer, through its fault seam (FAULTUP.COM), each
// followed by the next run of TOLV_UP.COM: the scores are under the name afterwards, or that run
// names the file of the replace left beside it, converts nothing and exits with 1, the scores
// being under the name or in that file. The run that no power loss reached tells how
// much of the heap and the stack the program used.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/dos/dos_test_support.h"
#include "tests/support/score_files.h"

namespace dostest {
namespace {

using testsupport::IsConverted;
using testsupport::OldScoreFile;

constexpr int Points = 20;  // more than the requests of a conversion

std::string FolderOf(int n) { return (n < 10 ? "P0" : "P") + std::to_string(n); }

// Two halves, each in a DOSBox of its own.
std::vector<std::vector<Case>> Cases() {
  std::vector<std::vector<Case>> cases(2);
  for (int n = 1; n <= Points; ++n) {
    cases[n % 2].push_back(
        Case{FolderOf(n),
             {{"SCOREDAT.TLV", OldScoreFile("Crash")}},
             {},
             {{"date 2026 3 5\r\nkeys \\r\r\n", "FAULTUP.COM", "/FAULT=" + std::to_string(n)},
              {"date 2026 3 5\r\nkeys \\r\r\nonclock 0 dump\r\n"}}});
  }
  return cases;
}

// The scores of OldScoreFile("Crash"), in either layout.
bool HoldsTheScores(const std::string& text) {
  return text == OldScoreFile("Crash") || IsConverted(text, "Crash");
}

TEST(DosPowerLoss, AfterALossAtAnyRequestTheNextRunFindsTheScoresOrNamesTheFileThatHoldsThem) {
  TOLV_BATCH();
  std::set<std::string> requests;  // the functions (AH) that a loss came at
  int completed = 0;
  for (int n = 1; n <= Points; ++n) {
    const std::string folder = FolderOf(n);
    SCOPED_TRACE(folder);
    const RunResult lost = batch.Result(folder, 1);
    const RunResult next = batch.Result(folder, 2);
    ASSERT_TRUE(lost.Ran);
    ASSERT_TRUE(next.Ran);
    bool noted = false;
    const std::string power = batch.File(folder, "POWER.TXT", &noted);
    if (lost.ExitCode == 0) {
      EXPECT_FALSE(noted);  // the loss was to come after the last request
      ++completed;
    } else {
      ASSERT_EQ(lost.ExitCode, 200);
      ASSERT_TRUE(noted);
      requests.insert(power.substr(3, 2));
    }
    if (next.ExitCode == 0) {
      EXPECT_TRUE(IsConverted(batch.File(folder, "SCOREDAT.TLV"), "Crash"));
      continue;
    }
    // A file of the replace is beside the name: the run names it, converts nothing, and the
    // scores are under the name or in the file it names.
    ASSERT_EQ(next.ExitCode, 1) << next.Last().Shown();
    const std::string message = MessageFrom(next.Screens.at(0), 14);
    const bool old = message.find("SCOREDAT.OLD") != std::string::npos;
    const bool fresh = message.find("SCOREDAT.NEW") != std::string::npos;
    ASSERT_TRUE(old != fresh) << message;
    EXPECT_TRUE(HoldsTheScores(batch.File(folder, "SCOREDAT.TLV")) ||
                HoldsTheScores(batch.File(folder, old ? "SCOREDAT.OLD" : "SCOREDAT.NEW")))
        << message;
  }
  // The losses reached every kind of request a conversion makes, and the last points none.
  for (const char* function : {"3D", "3F", "3E", "43", "41", "5B", "40", "68", "56"}) {
    EXPECT_TRUE(requests.count(function)) << "no loss at a request " << function << "h";
  }
  EXPECT_GE(completed, 1) << "raise Points: some requests were never cut off";
}

TEST(DosPowerLoss, TheProgramStaysWithinItsHeapAndItsStack) {
  TOLV_BATCH();
  bool found = false;
  for (int n = 1; n <= Points && !found; ++n) {
    const std::string text = batch.File(FolderOf(n), "MEMORY.TXT", &found);
    if (!found) continue;
    std::istringstream figures(text);
    std::size_t heapUsed = 0, heap = 0, stackUsed = 0, stack = 0;
    figures >> heapUsed >> heap >> stackUsed >> stack;
    RecordProperty("heap_used", std::to_string(heapUsed));
    RecordProperty("stack_used", std::to_string(stackUsed));
    std::cout << "heap " << heapUsed << " of " << heap << " bytes, stack " << stackUsed << " of "
              << stack << " bytes\n";
    EXPECT_GT(heapUsed, 0u);
    EXPECT_LT(heapUsed, heap);
    EXPECT_GT(stackUsed, 0u);
    EXPECT_LT(stackUsed, stack);
  }
  EXPECT_TRUE(found) << "no run went through to the end";
}

}  // namespace
}  // namespace dostest

int main(int argc, char** argv) { return dostest::RunBatchedTests(argc, argv, dostest::Cases()); }
