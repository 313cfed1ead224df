// What the score file tests share: a fresh working directory per test, the test console with a
// fixed date, file helpers, the texts of both layouts, and the checks of a message and its alert.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/test_device.h"
#include "posix/file_layer.h"
#include "screenkit/ticks.h"

namespace scorefile::testing {

namespace fs = std::filesystem;
using posix::Files;
using posix::PosixFileCalls;
using posix::FileCalls;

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

// Three lines of the old layout.
inline std::string OldEntry(std::string_view name, std::string_view first, std::string_view second) {
  return std::string(name) + "\r\n" + std::string(first) + "\r\n" + std::string(second) + "\r\n";
}

// Four lines of the new layout, dated TestDate.
inline std::string NewEntry(std::string_view name, std::string_view first, std::string_view second) {
  return std::string(name) + "\r\n" + std::string(TestDateText) + "\r\n" + std::string(first) +
         "\r\n" + std::string(second) + "\r\n";
}

// `count` entries of an empty name and values 0, as written for entries a file lacks.
inline std::string Blanks(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += NewEntry("", "0", "0");
  return text;
}

inline void PutFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string GetFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in `directory`, sorted.
inline std::vector<std::string> Entries(const fs::path& directory = ".") {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test runs in a directory of its own with the file calls as POSIX has them, the test console
// started on a blank yellow-on-blue screen, and a first wait for a tick that ends at once.
class ScoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path base = fs::temp_directory_path();
    std::string pattern = (base / "tolv_scorefile_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    Back = fs::current_path();
    fs::current_path(Dir);
    Files = PosixFileCalls;
    RestartConsole();
  }
  void TearDown() override {
    Files = PosixFileCalls;
    fs::current_path(Back);
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }

  void RestartConsole() {
    device = console::TestDevice{};
    device.Initial = console::BlankScreen(StartAttribute, 1, 1);
    device.Date = TestDate;
    console::Start(device);
    screenkit::LastSecond = 255;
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

  void ExpectCannotWrite() {
    ExpectRow(1, CannotWrite, RedOnBlue);
    EXPECT_EQ(console::CursorRow(), 2);
    ExpectAlert();
  }

  fs::path Dir, Back;
  console::TestDevice device;
  long StartTime = 0;
};

}  // namespace scorefile::testing
