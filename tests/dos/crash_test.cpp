// A power loss at every DOS request of the file layer, through its fault seam (FAULTUP.EXE), each
// followed by the next run of TOLV_UP.EXE: the scores are under the name afterwards, or that run
// names the file of the replace left beside it, converts nothing and exits with 1, the scores
// being under the name or in that file. Two conversions that no power loss reaches tell how much
// of the heap and the stack the program uses: as DOSBox runs it, whose BIOS and DOS take nothing
// of the caller's stack, and with a resident hook that takes 1 KiB of it on every INT 10h, 16h
// and 21h, as real BIOSes and resident programs take some, and changes the upper halves of the
// 32-bit registers, which the program keeps across every interrupt.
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

// Two halves, each in a DOSBox of its own: most of each run is its title's frames, paced at the
// display's refresh.
std::vector<Group> Cases() {
  std::vector<Group> cases(2);
  for (const char* deep : {"", "deep\r\n"}) {
    cases[*deep == '\0' ? 0 : 1].Cases.push_back(
        Case{*deep == '\0' ? "PLAIN" : "DEEP",
             {{"SCOREDAT.TLV", OldScoreFile("Crash")}},
             {},
             {{std::string(deep) + "date 2026 3 5\r\nkeys \\r\r\n", "FAULTUP.EXE", "/FAULT=99"}}});
  }
  for (int n = 1; n <= Points; ++n) {
    cases[n % 2].Cases.push_back(
        Case{FolderOf(n),
             {{"SCOREDAT.TLV", OldScoreFile("Crash")}},
             {},
             {{"date 2026 3 5\r\nkeys \\r\r\n", "FAULTUP.EXE", "/FAULT=" + std::to_string(n)},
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
    const bool old = message.find("TOLV_UPO.TLV") != std::string::npos;
    const bool fresh = message.find("TOLV_UPN.TLV") != std::string::npos;
    ASSERT_TRUE(old != fresh) << message;
    EXPECT_TRUE(HoldsTheScores(batch.File(folder, "SCOREDAT.TLV")) ||
                HoldsTheScores(batch.File(folder, old ? "TOLV_UPO.TLV" : "TOLV_UPN.TLV")))
        << message;
  }
  // The losses reached every kind of request a conversion makes, and the last points none.
  for (const char* function : {"3D", "3F", "3E", "43", "41", "5B", "40", "68", "56"}) {
    EXPECT_TRUE(requests.count(function)) << "no loss at a request " << function << "h";
  }
  EXPECT_GE(completed, 1) << "raise Points: some requests were never cut off";
}

// The figures of MEMORY.TXT: heap used, heap, stack used, stack.
struct Memory {
  std::size_t HeapUsed = 0, Heap = 0, StackUsed = 0, Stack = 0;
};

TEST(DosPowerLoss, TheProgramStaysWithinItsHeapAndItsStackWithResidentProgramsOnIt) {
  TOLV_BATCH();
  Memory plain, deep;
  for (auto [folder, figures] : {std::pair{"PLAIN", &plain}, std::pair{"DEEP", &deep}}) {
    SCOPED_TRACE(folder);
    const RunResult run = batch.Result(folder, 1);
    ASSERT_TRUE(run.Ran);
    ASSERT_EQ(run.ExitCode, 0) << run.Last().Shown();
    EXPECT_TRUE(IsConverted(batch.File(folder, "SCOREDAT.TLV"), "Crash"));
    bool found = false;
    std::istringstream text(batch.File(folder, "MEMORY.TXT", &found));
    ASSERT_TRUE(found);
    text >> figures->HeapUsed >> figures->Heap >> figures->StackUsed >> figures->Stack;
    std::cout << folder << ": heap " << figures->HeapUsed << " of " << figures->Heap
              << " bytes, stack " << figures->StackUsed << " of " << figures->Stack << " bytes\n";
    RecordProperty(std::string(folder) + "_heap_used", std::to_string(figures->HeapUsed));
    RecordProperty(std::string(folder) + "_stack_used", std::to_string(figures->StackUsed));
    EXPECT_GT(figures->HeapUsed, 0u);
    EXPECT_LT(figures->HeapUsed, figures->Heap);
    EXPECT_GT(figures->StackUsed, 0u);
  }
  // The hook's KiB is on the program's stack at its deepest point (an interrupt call: the
  // deepest drawing ends in INT 10h), and there is room left below it: a quarter of the stack for
  // what a real PC's BIOS and interrupt handlers take besides.
  EXPECT_GE(deep.StackUsed, plain.StackUsed + 1024);
  EXPECT_LE(deep.StackUsed, deep.Stack * 3 / 4);
}

}  // namespace
}  // namespace dostest

int main(int argc, char** argv) { return dostest::RunBatchedTests(argc, argv, dostest::Cases()); }
