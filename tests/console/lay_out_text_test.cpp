// Text laid out on a display of another size than the model, as a device lays out the farewell
// on a whole console: wrap at its own last column, scroll at its own last row.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "console/console.h"

namespace console {
namespace {

struct LayOutCase {
  const char* Name;
  int Column, Row;  // cursor before, from 1
  std::string Text;
  std::vector<std::string> Expected;  // the grid's rows afterwards
  int EndColumn, EndRow;
};

std::ostream& operator<<(std::ostream& out, const LayOutCase& c) { return out << c.Name; }
std::string CaseName(const ::testing::TestParamInfo<LayOutCase>& info) { return info.param.Name; }

class LayOutTextCases : public ::testing::TestWithParam<LayOutCase> {};

// A 3 x 5 display whose rows start "abcde", "fghij", "klmno"; new glyphs take attribute 1Eh, and so
// does the blank row a scroll brings in.
TEST_P(LayOutTextCases, OnASmallDisplay) {
  const LayOutCase& c = GetParam();
  constexpr int Height = 3, Width = 5;
  std::vector<Cell> cells(std::size_t{Height} * Width);
  for (int i = 0; i < Height * Width; ++i)
    cells[static_cast<std::size_t>(i)] = Cell{static_cast<std::uint8_t>('a' + i), 0x07};
  int column = c.Column, row = c.Row;
  LayOutText(CellGrid(cells.data(), Height, Width), column, row, c.Text, 0x1E);
  for (int r = 0; r < Height; ++r) {
    std::string text;
    for (int col = 0; col < Width; ++col) {
      const Cell& cell = cells[static_cast<std::size_t>(r) * Width + col];
      text += static_cast<char>(cell.Character);
      const bool old = cell.Character >= 'a' && cell.Character <= 'o';
      EXPECT_EQ(cell.Attribute, old ? 0x07 : 0x1E) << "row " << r << " column " << col;
    }
    EXPECT_EQ(text, c.Expected[static_cast<std::size_t>(r)]) << "row " << r;
  }
  EXPECT_EQ(column, c.EndColumn);
  EXPECT_EQ(row, c.EndRow);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LayOutTextCases,
    ::testing::Values(
        LayOutCase{"GlyphsAtTheCursor", 2, 1, "XY", {"aXYde", "fghij", "klmno"}, 4, 1},
        LayOutCase{"WrapAtTheLastColumn", 4, 1, "XYZ", {"abcXY", "Zghij", "klmno"}, 2, 2},
        LayOutCase{"CarriageReturnAndLineFeed", 3, 1, "X\r\nY", {"abXde", "Yghij", "klmno"}, 2, 2},
        LayOutCase{
            "BackspaceStopsAtTheFirstColumn", 2, 2, "\b\bX", {"abcde", "Xghij", "klmno"}, 2, 2},
        LayOutCase{"ABellChangesNothing", 1, 3, "\a", {"abcde", "fghij", "klmno"}, 1, 3},
        LayOutCase{"LineFeedOnTheLastRowScrolls", 2, 3, "\nX", {"fghij", "klmno", " X   "}, 3, 3},
        LayOutCase{"AWrapOnTheLastCellScrolls", 5, 3, "X", {"fghij", "klmnX", "     "}, 1, 3},
        LayOutCase{"ALongTextScrollsAgainAndAgain",
                   1,
                   3,
                   "\r\n\r\n\r\nX",
                   {"     ", "     ", "X    "},
                   2,
                   3}),
    CaseName);

// The model's own rows: text on the last visible row scrolls rows 1-25, never the kept row below.
TEST(LayOutText, TheModelsRowsLeaveTheKeptRowAlone) {
  Screen screen{};
  screen.Cells[ModelRows - 1][0] = Cell{'K', 0x4F};
  screen.Cells[1][0] = Cell{'2', 0x07};
  int column = 80, row = Rows;
  LayOutText(CellGrid(screen.Cells, Rows), column, row, "Z", 0x1E);
  EXPECT_EQ(screen.Cells[0][0].Character, '2') << "row 2 moved up";
  EXPECT_EQ(screen.Cells[Rows - 2][79].Character, 'Z');
  EXPECT_EQ(screen.Cells[Rows - 1][0], (Cell{' ', 0x1E}));
  EXPECT_EQ(screen.Cells[ModelRows - 1][0], (Cell{'K', 0x4F})) << "the kept row stays";
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, Rows);
}

}  // namespace
}  // namespace console
