// tolv_up.exe under wine among other runs, as an operator meets them in a game folder shared
// between systems: the files that the Linux or DOS program left beside the name are named and the
// run ends 1; the operator's own backups are left alone; and pairs of runs started together on
// one folder convert it once, each telling only what is true of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/left_overs.h"
#include "tests/support/piped_runs.h"
#include "tests/support/score_files.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// The program under wine in `folder` with `reply` on its standard input, or with the input left
// open where `reply` is empty.
PipedRun StartIn(const fs::path& folder, const std::string& reply = "\r\n") {
  SpawnSetup setup;
  setup.Program = setup.Name = TOLV_WINE_RUN;
  setup.Arguments = {TOLV_UP_EXE};
  setup.Folder = folder.string();
  setup.Environment = {"LC_ALL=C.UTF-8"};
  return StartPiped(setup, reply);
}

class WineOtherRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v wine >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "wine is not installed";
    Dir = NewScratchFolder("tolv_wine_runs_");
    ASSERT_FALSE(Dir.empty());
  }
  void TearDown() override {
    if (!Dir.empty()) fs::remove_all(Dir);
  }
  fs::path Dir;
};

// The other systems' files of ours: the Linux program's and the DOS program's.
std::vector<LeftOver> OtherSystems() {
  std::vector<LeftOver> others;
  for (const LeftOver& left : LeftOvers) {
    if (std::string(left.System) != "Windows") others.push_back(left);
  }
  return others;
}

using LeftCase = std::tuple<LeftOver, bool>;
class WineLeftOvers : public WineOtherRuns, public ::testing::WithParamInterface<LeftCase> {};

// Alone or beside the score file: named with what they hold, exit 1, the folder as it was.
TEST_P(WineLeftOvers, AreNamedAndTheRunEndsOne) {
  const auto& [left, underName] = GetParam();
  WriteFile(Dir / left.Name, OldScoreFile("Left"));
  if (underName) WriteFile(Dir / "SCOREDAT.TLV", OldScoreFile());
  const auto before = FolderContents(Dir);
  std::vector<PipedRun> runs{StartIn(Dir)};
  ASSERT_GE(runs[0].Child, 0);
  ASSERT_TRUE(Finish(runs));
  EXPECT_EQ(runs[0].Status, 1) << runs[0].Seen;
  const std::string words = Words(runs[0].Seen);
  EXPECT_NE(words.find(LeftOverWords(left, underName)), std::string::npos) << words;
  EXPECT_EQ(FolderContents(Dir), before);
}

INSTANTIATE_TEST_SUITE_P(Pipes, WineLeftOvers,
                         ::testing::Combine(::testing::ValuesIn(OtherSystems()), ::testing::Bool()),
                         LeftCaseName<::testing::TestParamInfo<LeftCase>>);

// The operator's own backups beside an old score file: converted, exit 0, and theirs byte for
// byte as they were.
TEST_F(WineOtherRuns, TheOperatorsBackupsAreLeftAlone) {
  WriteFile(Dir / "SCOREDAT.TLV", OldScoreFile());
  for (const char* name : OperatorsFiles) WriteFile(Dir / name, std::string("notes of ") + name);
  std::vector<PipedRun> runs{StartIn(Dir)};
  ASSERT_TRUE(Finish(runs));
  EXPECT_EQ(runs[0].Status, 0) << runs[0].Seen;
  EXPECT_TRUE(IsConverted(ReadFile(Dir / "SCOREDAT.TLV")));
  for (const char* name : OperatorsFiles)
    EXPECT_EQ(ReadFile(Dir / name), std::string("notes of ") + name);
}

// Pairs of runs, each pair on a folder of its own, their replies sent once every run waits at the
// prompt, a pair's two one right after the other: the lock on the folder keeps them apart under
// wine as on Windows, so that each file is converted once and nothing is beside it, one run of a
// pair converts and says nothing, and the other finds the file converted (exit 0) or says that
// another run is converting (exit 1).
TEST_F(WineOtherRuns, PairsStartedTogetherConvertEachFileOnce) {
  constexpr int Pairs = 5;
  std::vector<PipedRun> runs;
  for (int pair = 0; pair < Pairs; ++pair) {
    const fs::path dir = Dir / ("d" + std::to_string(pair));
    fs::create_directory(dir);
    WriteFile(dir / "SCOREDAT.TLV", OldScoreFile());
    runs.push_back(StartIn(dir, ""));
    runs.push_back(StartIn(dir, ""));
  }
  ASSERT_TRUE(ReadUntil(runs, "abort: ")) << "not every run came to the prompt";
  for (PipedRun& run : runs) {
    EXPECT_EQ(write(run.Input, "\r\n", 2), 2);
    close(run.Input);
    run.Input = -1;
  }
  ASSERT_TRUE(Finish(runs));
  for (int pair = 0; pair < Pairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    const fs::path dir = Dir / ("d" + std::to_string(pair));
    int quiet = 0;
    for (int k = 0; k < 2; ++k) {
      const PipedRun& run = runs[2 * pair + k];
      const RunTold what = WhatARunTold(run.Seen);
      EXPECT_NE(what, RunTold::Untrue) << run.Seen;
      EXPECT_EQ(run.Status, StatusOf(what)) << run.Seen;
      quiet += what == RunTold::Nothing;
    }
    EXPECT_EQ(quiet, 1);
    EXPECT_TRUE(IsConverted(ReadFile(dir / "SCOREDAT.TLV")));
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"SCOREDAT.TLV"});
  }
}

}  // namespace
