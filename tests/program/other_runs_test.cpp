// The built program among other runs, as an operator meets them in a shared game folder: the
// files that a run of the Windows or DOS program (or of this one) left beside the name are named
// and the run ends 1, whether or not a score file is there, while the operator's own backups are
// left alone; and runs started together on one folder convert it once, each telling only what is
// true of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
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
using testsupport::PipedRun;

// `printf REPLY | tolv_up DIR`, or with the input left open where `reply` is empty.
PipedRun StartIn(const fs::path& folder, const std::string& reply = "\n") {
  testsupport::SpawnSetup setup;
  setup.Program = TOLV_UP_PATH;
  setup.Arguments = {folder.string()};
  return testsupport::StartPiped(setup, reply);
}

// A folder of its own for each test, gone when it ends.
class OtherRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::NewScratchFolder("tolv_runs_");
    ASSERT_FALSE(Dir.empty());
  }
  void TearDown() override {
    if (!Dir.empty()) fs::remove_all(Dir);
  }
  fs::path Dir;
};

// Each system's file of ours, beside a score file or alone: named with what it holds, exit 1,
// never "none present", and the folder as it was. One case a test, so that ctest runs them side
// by side: most of each is the alert's four seconds.
using LeftCase = std::tuple<testsupport::LeftOver, bool>;
class OtherSystemsFiles : public OtherRuns, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(OtherSystemsFiles, AreNamedAndTheRunEndsOne) {
  const auto& [left, underName] = GetParam();
  testsupport::WriteFile(Dir / left.Name, testsupport::OldScoreFile("Left"));
  if (underName) testsupport::WriteFile(Dir / "scoredat.tlv", testsupport::OldScoreFile());
  const auto before = testsupport::FolderContents(Dir);
  std::vector<PipedRun> runs{StartIn(Dir)};
  ASSERT_GE(runs[0].Child, 0);
  ASSERT_TRUE(testsupport::Finish(runs));
  EXPECT_EQ(runs[0].Status, 1) << runs[0].Seen;
  const std::string words = testsupport::Words(runs[0].Seen);
  EXPECT_NE(words.find(testsupport::LeftOverWords(left, underName)), std::string::npos) << words;
  EXPECT_EQ(words.find("none present"), std::string::npos);
  EXPECT_EQ(testsupport::FolderContents(Dir), before);
}

INSTANTIATE_TEST_SUITE_P(Pipes, OtherSystemsFiles,
                         ::testing::Combine(::testing::ValuesIn(testsupport::LeftOvers),
                                            ::testing::Bool()),
                         testsupport::LeftCaseName<::testing::TestParamInfo<LeftCase>>);

// The operator's own backups beside an old score file: converted, exit 0, theirs byte for byte.
TEST_F(OtherRuns, TheOperatorsBackupsAreLeftAlone) {
  for (const char* name : testsupport::OperatorsFiles)
    testsupport::WriteFile(Dir / name, std::string("notes of ") + name + "\r\n");
  testsupport::WriteFile(Dir / "scoredat.tlv", testsupport::OldScoreFile());
  std::vector<PipedRun> runs{StartIn(Dir)};
  ASSERT_TRUE(testsupport::Finish(runs));
  EXPECT_EQ(runs[0].Status, 0) << runs[0].Seen;
  EXPECT_TRUE(testsupport::IsConverted(testsupport::ReadFile(Dir / "scoredat.tlv")));
  for (const char* name : testsupport::OperatorsFiles)
    EXPECT_EQ(testsupport::ReadFile(Dir / name), std::string("notes of ") + name + "\r\n");
}

// 30 pairs of `printf '\n' | tolv_up DIR`, every pair on a folder of its own, each run's reply
// sent once all 60 wait at the prompt, a pair's two replies one right after the other: each file
// is converted once and nothing is beside it afterwards. The run that takes the folder's lock
// converts and says nothing; the other waits for it and finds the file converted (exit 0), or, had
// it waited ten seconds in vain, says that another run is converting (exit 1). Nobody speaks of an
// earlier run, of a file kept unchanged or of one changed meanwhile.
TEST_F(OtherRuns, ThirtyPairsStartedTogetherConvertEachFileOnceAndTellOnlyWhatIsTrue) {
  constexpr int Pairs = 30;
  std::vector<PipedRun> runs;
  for (int pair = 0; pair < Pairs; ++pair) {
    const fs::path dir = Dir / ("d" + std::to_string(pair));
    fs::create_directory(dir);
    testsupport::WriteFile(dir / "scoredat.tlv", testsupport::OldScoreFile());
    for (int k = 0; k < 2; ++k) {
      runs.push_back(StartIn(dir, ""));
      ASSERT_GE(runs.back().Child, 0);
    }
  }
  ASSERT_TRUE(testsupport::ReadUntil(runs, "abort: ")) << "not every run came to the prompt";
  for (PipedRun& run : runs) {
    EXPECT_EQ(write(run.Input, "\n", 1), 1);
    close(run.Input);
    run.Input = -1;
  }
  ASSERT_TRUE(testsupport::Finish(runs));
  std::map<testsupport::RunTold, int> told;  // what the runs said, for the figures
  for (int pair = 0; pair < Pairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    const fs::path dir = Dir / ("d" + std::to_string(pair));
    int silent = 0;
    for (int k = 0; k < 2; ++k) {
      const PipedRun& run = runs[2 * pair + k];
      const testsupport::RunTold what = testsupport::WhatARunTold(run.Seen);
      EXPECT_NE(what, testsupport::RunTold::Untrue) << run.Seen;
      EXPECT_EQ(run.Status, testsupport::StatusOf(what)) << run.Seen;
      silent += what == testsupport::RunTold::Nothing;
      ++told[what];
    }
    EXPECT_EQ(silent, 1) << "one run of the pair converted";
    EXPECT_TRUE(testsupport::IsConverted(testsupport::ReadFile(dir / "scoredat.tlv")));
    EXPECT_EQ(testsupport::Entries(dir), std::vector<std::string>{"scoredat.tlv"});
  }
  constexpr const char* Said[] = {"converted, nothing said (exit 0)", "already updated (exit 0)",
                                  "another run is converting (exit 1)", "something untrue"};
  for (const auto& [what, count] : told)
    std::cout << count << " runs: " << Said[static_cast<int>(what)] << "\n";
}

}  // namespace
