// The choice of screen buffer: the console's kind and the cells it holds in, the operator's buffer
// read back or one of the program's own out.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/console_buffer.h"

namespace windows {
namespace {

CHAR_INFO Info(wchar_t character, WORD attribute) {
  CHAR_INFO cell{};
  cell.Char.UnicodeChar = character;
  cell.Attributes = attribute;
  return cell;
}

// A screenful of plain cells, grey on black, with `odd` at one place in the middle.
std::vector<CHAR_INFO> CellsWith(CHAR_INFO odd) {
  std::vector<CHAR_INFO> cells(std::size_t{80} * 25, Info(L'x', 0x07));
  cells[12 * 80 + 40] = odd;
  return cells;
}

constexpr ConsoleReport Classic{true, true, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT};
constexpr ConsoleReport Windowless{false, false,
                                   ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT};
constexpr ConsoleReport Pseudo{true, false, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT};
constexpr ConsoleReport ClassicWithVt{
    true, true,
    ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING};

TEST(ConsoleBuffer, TheConsolesKindAndItsCellsChooseTheBuffer) {
  struct Case {
    const char* What;
    ConsoleReport Report;
    CHAR_INFO Odd;
    BufferChoice Expected;
  };
  const Case cases[] = {
      {"classic window, 16-colour cells", Classic, Info(L'a', 0x1E), BufferChoice::ReadBack},
      {"classic window, every attribute bit a CHAR_INFO has", Classic,
       Info(0x00E9,
            0xFF | COMMON_LVB_UNDERSCORE | COMMON_LVB_REVERSE_VIDEO | COMMON_LVB_GRID_HORIZONTAL),
       BufferChoice::ReadBack},
      {"classic window, a character the PC has no glyph for", Classic, Info(0x20AC, 0x07),
       BufferChoice::ReadBack},
      {"a console without a window", Windowless, Info(L'a', 0x07), BufferChoice::ReadBack},
      {"a pseudo-console's hidden window", Pseudo, Info(L'a', 0x07), BufferChoice::PseudoConsole},
      {"wine's console in a terminal: a hidden window whose cells the terminal shows",
       {true, false, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT, true},
       Info(L'a', 0x07),
       BufferChoice::ReadBack},
      {"wine's console in a terminal with VT on",
       {true, false, ENABLE_VIRTUAL_TERMINAL_PROCESSING, true},
       Info(L'a', 0x07),
       BufferChoice::ReadBack},
      {"wine's console in a terminal with a wide character",
       {true, false, 0, true},
       Info(0x6F22, COMMON_LVB_TRAILING_BYTE),
       BufferChoice::ReadBack},
      {"wine's console in a window of its own with a wide character",
       {true, true, 0, true},
       Info(0x6F22, COMMON_LVB_TRAILING_BYTE),
       BufferChoice::BeyondCell},
      {"a pseudo-console with VT on",
       {true, false, ENABLE_VIRTUAL_TERMINAL_PROCESSING},
       Info(L'a', 0x07),
       BufferChoice::PseudoConsole},
      {"classic window with VT processing on", ClassicWithVt, Info(L'a', 0x07),
       BufferChoice::VirtualTerminal},
      {"the first half of a wide character", Classic, Info(0x6F22, 0x07 | COMMON_LVB_LEADING_BYTE),
       BufferChoice::BeyondCell},
      {"the second half of a wide character", Classic,
       Info(0x6F22, 0x07 | COMMON_LVB_TRAILING_BYTE), BufferChoice::BeyondCell},
      {"a high surrogate", Classic, Info(0xD83D, 0x07), BufferChoice::BeyondCell},
      {"a low surrogate", Classic, Info(0xDE00, 0x07), BufferChoice::BeyondCell},
      {"the replacement character", Classic, Info(0xFFFD, 0x07), BufferChoice::BeyondCell},
      {"a wide character in a console without a window", Windowless,
       Info(0x6F22, COMMON_LVB_LEADING_BYTE), BufferChoice::BeyondCell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<CHAR_INFO> cells = CellsWith(c.Odd);
    const BufferChoice choice = ChooseBuffer(c.Report, cells.data(), cells.size());
    EXPECT_EQ(static_cast<int>(choice), static_cast<int>(c.Expected));
    EXPECT_EQ(OwnBuffer(choice), c.Expected != BufferChoice::ReadBack);
  }
}

// The cells looked at are those counted, none beyond.
TEST(ConsoleBuffer, OnlyTheCellsReadCount) {
  std::vector<CHAR_INFO> cells(10, Info(L'x', 0x07));
  cells.push_back(Info(0xFFFD, 0x07));
  EXPECT_EQ(ChooseBuffer(Classic, cells.data(), 10), BufferChoice::ReadBack);
  EXPECT_EQ(ChooseBuffer(Classic, cells.data(), 11), BufferChoice::BeyondCell);
}

}  // namespace
}  // namespace windows
