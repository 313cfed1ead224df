// The changed runs of a frame: which cells a display is sent, joined over short gaps, within rows
// or across them.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "console/changed_runs.h"

namespace console {
namespace {

using Cells = std::array<std::array<Cell, Columns>, Rows>;

struct RunsCase {
  const char* Name;
  int Rows, Columns;                         // the part of the cells looked at
  std::vector<std::pair<int, int>> Changed;  // row, column from 0
  RunRules Rules;
  std::vector<CellRun> Runs;
};

std::ostream& operator<<(std::ostream& out, const RunsCase& c) { return out << c.Name; }
std::string CaseName(const ::testing::TestParamInfo<RunsCase>& info) { return info.param.Name; }

class ChangedRunsCases : public ::testing::TestWithParam<RunsCase> {};

TEST_P(ChangedRunsCases, RunsOfTheModelsCells) {
  const RunsCase& c = GetParam();
  Cells shown{}, now{};
  for (auto [r, col] : c.Changed) now[r][col] = Cell{'#', 0x4E};
  const std::vector<CellRun> runs =
      ChangedRuns(CellRows(now, c.Rows, c.Columns), CellRows(shown, c.Rows, c.Columns), c.Rules);
  ASSERT_EQ(runs.size(), c.Runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].Row, c.Runs[i].Row) << "run " << i;
    EXPECT_EQ(runs[i].Column, c.Runs[i].Column) << "run " << i;
    EXPECT_EQ(runs[i].Length, c.Runs[i].Length) << "run " << i;
  }
}

constexpr RunRules InRows{false, false};
constexpr RunRules Joined{false, true};
constexpr RunRules Everything{true, false};
constexpr RunRules EverythingJoined{true, true};

INSTANTIATE_TEST_SUITE_P(
    Frames, ChangedRunsCases,
    ::testing::Values(
        RunsCase{"NothingChanged", 25, 80, {}, InRows, {}},
        RunsCase{"OneCell", 25, 80, {{3, 7}}, InRows, {{3, 7, 1}}},
        RunsCase{"NeighboursAreOneRun", 25, 80, {{3, 7}, {3, 8}}, InRows, {{3, 7, 2}}},
        RunsCase{"EightUnchangedBetweenJoin", 25, 80, {{3, 10}, {3, 19}}, InRows, {{3, 10, 10}}},
        RunsCase{"NineUnchangedBetweenDoNot",
                 25,
                 80,
                 {{3, 10}, {3, 20}},
                 InRows,
                 {{3, 10, 1}, {3, 20, 1}}},
        RunsCase{"AChainOfShortGapsIsOneRun",
                 25,
                 80,
                 {{0, 0}, {0, 9}, {0, 18}, {0, 27}},
                 InRows,
                 {{0, 0, 28}}},
        RunsCase{"RowEndAndNextRowStartWithinRows",
                 25,
                 80,
                 {{3, 79}, {4, 0}},
                 InRows,
                 {{3, 79, 1}, {4, 0, 1}}},
        RunsCase{
            "RowEndAndNextRowStartAcrossRows", 25, 80, {{3, 79}, {4, 0}}, Joined, {{3, 79, 2}}},
        RunsCase{"AcrossRowsTheGapCountsTheNextRowsCells",
                 25,
                 80,
                 {{3, 75}, {4, 4}},
                 Joined,
                 {{3, 75, 10}}},
        RunsCase{
            "AcrossRowsTooFarApart", 25, 80, {{3, 75}, {4, 5}}, Joined, {{3, 75, 1}, {4, 5, 1}}},
        RunsCase{
            "ANarrowerDisplayJoinsAtItsOwnEdge", 20, 60, {{3, 59}, {4, 0}}, Joined, {{3, 59, 2}}},
        RunsCase{"CellsBeyondThePartLookedAtAreLeftOut", 20, 60, {{3, 70}, {22, 0}}, Joined, {}},
        RunsCase{"EverythingWithinRowsIsARunARow",
                 3,
                 80,
                 {},
                 Everything,
                 {{0, 0, 80}, {1, 0, 80}, {2, 0, 80}}},
        RunsCase{"EverythingAcrossRowsIsOneRun", 25, 80, {}, EverythingJoined, {{0, 0, 80 * 25}}}),
    CaseName);

// A display's own cells, row after row at its own width: a console wider than the model.
TEST(ChangedRuns, ADisplaysOwnRowsAtTheirOwnStride) {
  constexpr int Width = 132, Height = 3;
  constexpr std::size_t Size = std::size_t{Width} * Height;
  std::vector<Cell> shown(Size), now(Size);
  now[1 * Width + 131] = Cell{'x', 0x07};
  now[2 * Width + 3] = Cell{'y', 0x07};
  const std::vector<CellRun> runs = ChangedRuns(CellRows(now.data(), Height, Width),
                                                CellRows(shown.data(), Height, Width), Joined);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (CellRun{1, 131, 5}));
  std::vector<std::pair<int, int>> visited;
  ForEachCell(runs[0], Width, [&](int r, int c) { visited.emplace_back(r, c); });
  const std::vector<std::pair<int, int>> expected{{1, 131}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
  EXPECT_EQ(visited, expected);
}

// A cell whose attribute alone changed is changed; one written with what it held is not.
TEST(ChangedRuns, ACellChangesByItsCharacterOrItsAttribute) {
  Cells shown{}, now{};
  now[0][1].Attribute = 0x70;
  now[0][40].Character = 'A';
  now[0][60] = shown[0][60];
  const std::vector<CellRun> runs = ChangedRuns(CellRows(now, Rows), CellRows(shown, Rows), InRows);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (CellRun{0, 1, 1}));
  EXPECT_EQ(runs[1], (CellRun{0, 40, 1}));
}

}  // namespace
}  // namespace console
