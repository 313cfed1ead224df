// What the score file tests share on every platform: the texts of both layouts and of the
// messages, the test console with a fixed date on a screen that shows every colour a message
// sets, and the checks of a message and its alert.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/test_device.h"
#include "scorefile/scorefile.h"

namespace scorefile::testing {

// The date every test converts on, and its text on the date lines.
inline constexpr console::CalendarDate TestDate{2026, 3, 5, 4};
inline constexpr std::string_view TestDateText = "03/05/2026";

// The screen before a test: yellow on blue, so that every colour a message sets shows in its cells.
inline constexpr std::uint8_t StartAttribute = 0x1E;
inline constexpr std::uint8_t RedOnBlue = 0x14;
inline constexpr std::uint8_t LightGreyOnBlue = 0x17;

inline constexpr std::string_view CannotOpen1 =
    "Cannot open SCOREDAT.TLV.  I am assuming there is none present and will";
inline constexpr std::string_view CannotOpen2 = "let the main program create it.";
inline constexpr std::string_view AlreadyUpdated =
    "SCOREDAT.TLV has already been updated!  Aborting update process.";
inline constexpr std::string_view CannotWrite =
    "Cannot write SCOREDAT.TLV.  The old file has been kept unchanged.";
inline constexpr std::string_view Changed1 = "SCOREDAT.TLV changed while it was being converted";
inline constexpr std::string_view Changed2 = "and has been left as it now is.";
inline constexpr std::string_view Incomplete1 =
    "Writing SCOREDAT.TLV failed part way.  Check the file before the game";
inline constexpr std::string_view Incomplete2 = "uses it.";
inline constexpr std::string_view LeftAsItIs = "The file has been left as it is.";

// The cannot-read message for `reason`: one line where it fits in 79 columns, else two.
inline std::vector<std::string> CannotRead(std::string_view reason) {
  const std::string said = "Cannot read SCOREDAT.TLV: " + std::string(reason) + ".";
  if (said.size() + 2 + LeftAsItIs.size() <= 79) return {said + "  " + std::string(LeftAsItIs)};
  return {said, std::string(LeftAsItIs)};
}

// Three lines of the old layout.
inline std::string OldEntry(std::string_view name, std::string_view first,
                            std::string_view second) {
  return std::string(name) + "\r\n" + std::string(first) + "\r\n" + std::string(second) + "\r\n";
}

// Four lines of the new layout, dated TestDate.
inline std::string NewEntry(std::string_view name, std::string_view first,
                            std::string_view second) {
  return std::string(name) + "\r\n" + std::string(TestDateText) + "\r\n" + std::string(first) +
         "\r\n" + std::string(second) + "\r\n";
}

// `count` entries of an empty name and values 0, as written for entries a file lacks.
inline std::string Blanks(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += NewEntry("", "0", "0");
  return text;
}

// Two entries in the old layout, and what they become.
inline const std::string OldText = OldEntry("Ann", "10", "20") + OldEntry("Ben", "30", "40");
inline const std::string NewText =
    NewEntry("Ann", "10", "20") + NewEntry("Ben", "30", "40") + Blanks(8);

// The same ten entries followed by forty more that the conversion drops: longer than NewText.
inline std::string LongOldText() {
  std::string text = OldText;
  for (int k = 3; k <= 10; ++k) text += OldEntry("", "0", "0");
  for (int k = 11; k <= 50; ++k) text += OldEntry("Extra", "1", "2");
  return text;
}

// What rows 1 to 8 of the console show, as words: each row's trailing blanks dropped and every
// run of spaces made one, so that a message laid out on word boundaries reads as one text.
inline std::string ShownWords() {
  std::string text;
  for (int row = 1; row <= 8; ++row) {
    for (const char c : console::RowText(console::View(), row)) {
      if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
    }
    if (!text.empty() && text.back() != ' ') text += ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The test console started on a blank yellow-on-blue screen with the test date, and the checks of
// what a conversion showed on it: the part of every score file fixture that no file layer needs.
class ScoreConsole {
 protected:
  ScoreConsole() { RestartConsole(); }

  void RestartConsole() {
    device = {};
    device.Initial = console::BlankScreen(StartAttribute, 1, 1);
    device.Date = TestDate;
    console::Start(device);
    StartTime = device.Now;
  }

  // Row `row` begins with `text` in `attribute` and is blank in the start colour after it.
  static void ExpectRow(int row, std::string_view text, std::uint8_t attribute) {
    const console::Screen& s = console::View();
    EXPECT_EQ(console::RowText(s, row), std::string(text) + std::string(80 - text.size(), ' '))
        << "row " << row;
    for (std::size_t c = 0; c < 80; ++c) {
      const std::uint8_t expected = c < text.size() ? attribute : StartAttribute;
      if (s.Cells[row - 1][c].Attribute != expected) {
        ADD_FAILURE() << "row " << row << " column " << c + 1 << ": attribute " << std::hex
                      << int(s.Cells[row - 1][c].Attribute) << ", expected " << int(expected);
        return;
      }
    }
  }

  // The alert: one 1000 Hz tone that starts at once and lasts at most a second, and the caller
  // goes on four seconds after it stopped (the last wait of the tone and three more ticks).
  void ExpectAlert() {
    ASSERT_EQ(device.Tones.size(), 1u);
    const console::ToneRecord& tone = device.Tones[0];
    EXPECT_EQ(tone.Hz, 1000u);
    EXPECT_LE(tone.Start - StartTime, device.Step) << "the first wait ends at once";
    EXPECT_GT(tone.Stop, tone.Start);
    EXPECT_LE(tone.Stop - tone.Start, 100);
    EXPECT_EQ(device.Now - tone.Stop, 400);
  }

  // Nothing was shown or sounded, and the colour is as it was.
  void ExpectSilence() {
    EXPECT_EQ(device.TextCalls, 0);
    EXPECT_TRUE(device.Tones.empty());
    EXPECT_EQ(console::View().TextAttribute, StartAttribute);
  }

  void ExpectCannotOpen() {
    ExpectRow(1, CannotOpen1, RedOnBlue);
    ExpectRow(2, CannotOpen2, RedOnBlue);
    EXPECT_EQ(console::CursorRow(), 3);
    ExpectAlert();
  }

  // The empty line leaves row 1 as it was; the message stands on row 2.
  void ExpectAlreadyUpdated() {
    ExpectRow(1, "", StartAttribute);
    ExpectRow(2, AlreadyUpdated, LightGreyOnBlue);
    EXPECT_EQ(console::CursorRow(), 3);
    ExpectAlert();
  }

  void ExpectCannotWrite() { ExpectRedLines({std::string(CannotWrite)}); }
  void ExpectCannotRead(std::string_view reason) { ExpectRedLines(CannotRead(reason)); }
  void ExpectChanged() { ExpectRedLines({std::string(Changed1), std::string(Changed2)}); }
  void ExpectIncomplete() { ExpectRedLines({std::string(Incomplete1), std::string(Incomplete2)}); }

  // A message of `lines` in red from row 1 on, the cursor below it, and the alert.
  void ExpectRedLines(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      ExpectRow(static_cast<int>(i) + 1, lines[i], RedOnBlue);
    ExpectRow(static_cast<int>(lines.size()) + 1, "", StartAttribute);
    EXPECT_EQ(console::CursorRow(), static_cast<int>(lines.size()) + 1);
    ExpectAlert();
  }

  console::TestDevice device;
  long StartTime = 0;
};

}  // namespace scorefile::testing
