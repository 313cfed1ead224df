// What the DOS tests share: one batch of cases run once per test program (a GoogleTest
// environment), the instruction rows the prompt shows in the PC's attributes, and the checks of
// a screen given back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/dos/dosbox_batch.h"
#include "tests/support/run_screens.h"

namespace dostest {

// The batches of one test program, each in a DOSBox of its own and all at once, run before its
// first test; its tests look a case up by its folder.
class BatchEnvironment : public ::testing::Environment {
 public:
  explicit BatchEnvironment(std::vector<Group> groups) : Groups(std::move(groups)) {}
  void SetUp() override {
    if (DosboxProgram().empty()) return;
    std::vector<std::thread> runs;
    std::vector<std::string> why(Groups.size());
    std::vector<char> ok(Groups.size(), 0);
    for (std::size_t k = 0; k < Groups.size(); ++k) {
      for (const Case& c : Groups[k].Cases) Owner[c.Folder] = k;
      Ran.push_back(std::make_unique<Batch>(Groups[k]));
    }
    for (std::size_t k = 0; k < Groups.size(); ++k)
      runs.emplace_back([&, k] { ok[k] = static_cast<char>(Ran[k]->RunAll(why[k])); });
    for (std::thread& run : runs) run.join();
    Ok = true;
    for (std::size_t k = 0; k < Groups.size(); ++k) {
      Ok = Ok && ok[k] != 0;
      Why += why[k];
    }
  }
  // What run `k` (from 1) of the case in `folder` left, and its files.
  RunResult Result(const std::string& folder, int k) const { return Of(folder).Result(folder, k); }
  std::string File(const std::string& folder, const std::string& name,
                   bool* present = nullptr) const {
    return Of(folder).File(folder, name, present);
  }

  std::vector<Group> Groups;
  std::vector<std::unique_ptr<Batch>> Ran;
  std::map<std::string, std::size_t> Owner;
  bool Ok = false;
  std::string Why;

 private:
  const Batch& Of(const std::string& folder) const { return *Ran[Owner.at(folder)]; }
};

inline BatchEnvironment* Environment = nullptr;

// The batch, or a skip (no DOSBox) or a failure (DOSBox did not run) for the calling test.
#define TOLV_BATCH()                                                      \
  TOLV_SKIP_WITHOUT_DOSBOX();                                             \
  ASSERT_TRUE(::dostest::Environment->Ok) << ::dostest::Environment->Why; \
  const ::dostest::BatchEnvironment& batch = *::dostest::Environment

// The rows from `first` (from 0) down to the last that holds text, joined by blanks: a message
// that the program lays out over several rows, as one text.
inline std::string MessageFrom(const ScreenDump& screen, int first) {
  std::string text;
  for (int r = first; r < 25; ++r) {
    const std::string row = screen.Text(r);
    if (row.empty()) continue;
    if (!text.empty()) text += ' ';
    text += row;
  }
  return text;
}

// The PC attribute, on black, of a bright colour as the terminal tests name it (90 + the ANSI
// colour: red 1, green 2, yellow 3, blue 4, magenta 5, cyan 6), whose order differs from the PC's.
inline std::uint8_t PcAttribute(int terminalForeground) {
  constexpr std::uint8_t PcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<std::uint8_t>(8 + PcOfAnsi[(terminalForeground - 90) & 7]);
}

// `text` at the start of row `row`, every glyph in `attribute`.
inline ::testing::AssertionResult RowHolds(const ScreenDump& screen, int row, std::string_view text,
                                           std::uint8_t attribute) {
  for (std::size_t c = 0; c < text.size(); ++c) {
    const int column = static_cast<int>(c);
    if (screen.Character(column, row) != static_cast<std::uint8_t>(text[c]) ||
        screen.Attribute(column, row) != attribute) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << column << " holds '" << screen.Character(column, row)
             << "' in " << int{screen.Attribute(column, row)} << ", not '" << text[c] << "' in "
             << int{attribute} << "; the screen:\n"
             << screen.Shown();
    }
  }
  return ::testing::AssertionSuccess();
}

// The operator's `before` with the run's end on it, laid out here on its own: the bottom-right cell
// of the top 80 x 25 (which the restore passes over) as the title's blank in 01h, then an empty
// line and the farewell in light grey from the cursor's row, a line end past the last row of the
// display moving every row up, and the cursor on the row below the farewell.
inline ScreenDump WithFarewell(const ScreenDump& before) {
  constexpr std::string_view Farewell = "Thank you for using TOLVANE!";
  ScreenDump expected = before;
  auto put = [&](int column, int row, std::uint8_t character, std::uint8_t attribute) {
    expected.Cells[ScreenDump::At(column, row)] = character;
    expected.Cells[ScreenDump::At(column, row) + 1] = attribute;
  };
  put(79, 24, ' ', 0x01);
  int row = before.Row;
  auto lineFeed = [&] {
    if (row + 1 < before.Rows) {
      ++row;
      return;
    }
    std::copy(expected.Cells.begin() + 160,
              expected.Cells.begin() + static_cast<std::ptrdiff_t>(before.Rows) * 160,
              expected.Cells.begin());
    for (int c = 0; c < 80; ++c) put(c, before.Rows - 1, ' ', 0x07);
  };
  lineFeed();
  for (std::size_t c = 0; c < Farewell.size(); ++c)
    put(static_cast<int>(c), row, static_cast<std::uint8_t>(Farewell[c]), 0x07);
  lineFeed();
  expected.Column = 0;
  expected.Row = row;
  return expected;
}

// The screen after the end is the operator's `before` cell for cell, every row of the display,
// but for the bottom-right cell of the top 25 rows and the farewell below the cursor's row, with
// the cursor under it (WithFarewell).
inline ::testing::AssertionResult GivenBackWithFarewell(const ScreenDump& before,
                                                        const ScreenDump& after) {
  const ScreenDump expected = WithFarewell(before);
  if (after.Rows != before.Rows)
    return ::testing::AssertionFailure()
           << "the display has " << after.Rows << " rows, not " << before.Rows;
  for (int r = 0; r < before.Rows; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (after.Character(c, r) != expected.Character(c, r) ||
          after.Attribute(c, r) != expected.Attribute(c, r)) {
        return ::testing::AssertionFailure()
               << "cell " << c << "," << r << " holds " << int{after.Character(c, r)} << " in "
               << int{after.Attribute(c, r)} << ", not " << int{expected.Character(c, r)} << " in "
               << int{expected.Attribute(c, r)} << "; the screen:\n"
               << after.Shown();
      }
    }
  }
  if (after.Column != expected.Column || after.Row != expected.Row) {
    return ::testing::AssertionFailure() << "the cursor is at " << after.Column << "," << after.Row
                                         << ", not at " << expected.Column << "," << expected.Row;
  }
  return ::testing::AssertionSuccess();
}

// A test program's main: its batches of cases run before the first test.
inline int RunBatchedTests(int argc, char** argv, std::vector<Group> groups) {
  ::testing::InitGoogleTest(&argc, argv);
  Environment = new BatchEnvironment(std::move(groups));
  ::testing::AddGlobalTestEnvironment(Environment);
  return RUN_ALL_TESTS();
}

}  // namespace dostest
