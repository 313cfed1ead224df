// The virtual console device against regular files laid out as a screen device, with a
// pseudo-terminal standing in for the console's tty; one fixture lays both and opens the device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/platform.h"
#include "linux/vcs_device.h"
#include "posix/signals.h"
#include "tests/support/bunched_keys.h"
#include "tests/support/terminal_modes.h"

namespace linuxos {

using console::BreakExitCode;
using console::Cell;
using console::Columns;
using console::CursorRow;
using console::End;
using console::Ended;
using console::EndKind;
using console::ExitCode;
using console::Key;
using console::KeyKind;
using console::ReadLine;
using console::Rows;
using console::RunEnd;
using console::Screen;
using console::SetTextBackground;
using console::SetTextColor;
using console::Start;
using console::StillPlatform;
using console::View;
using console::WriteLine;
using console::WriteText;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t PatternCharacter(int r, int c) {
  return static_cast<std::uint8_t>(r * 37 + c * 11 + 1);
}
std::uint8_t PatternAttribute(int r, int c) {
  return static_cast<std::uint8_t>(r * 13 + c * 5 + 7);
}

// A regular file laid out as a screen device, filled with a pattern that differs cell by cell.
struct ScreenFile {
  std::string Path;
  int Rows, Columns;

  ScreenFile(int rows, int columns, int cursorColumn, int cursorRow)
      : Rows(rows), Columns(columns) {
    char name[] = "/tmp/tolv_vcs_test_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    Path = name;
    close(fd);
    Lay(rows, columns, cursorColumn, cursorRow, 0);
  }
  ~ScreenFile() { unlink(Path.c_str()); }

  // Writes the file anew at this size; `salt` varies the pattern.
  void Lay(int rows, int columns, int cursorColumn, int cursorRow, int salt) {
    Rows = rows;
    Columns = columns;
    Bytes bytes{static_cast<std::uint8_t>(rows), static_cast<std::uint8_t>(columns),
                static_cast<std::uint8_t>(cursorColumn), static_cast<std::uint8_t>(cursorRow)};
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        bytes.push_back(static_cast<std::uint8_t>(PatternCharacter(r, c) + salt));
        bytes.push_back(static_cast<std::uint8_t>(PatternAttribute(r, c) + salt));
      }
    }
    Write(bytes);
  }

  void Write(const Bytes& bytes) const {
    const int fd = open(Path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  Bytes Read() const {
    Bytes all;
    const int fd = open(Path.c_str(), O_RDONLY);
    std::uint8_t buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) all.insert(all.end(), buf, buf + n);
    close(fd);
    return all;
  }

  std::size_t Offset(int r, int c) const {
    return 4 + (static_cast<std::size_t>(r) * Columns + c) * 2;
  }
};

// `before` with the model's cells in the part of the console that the model covers.
Bytes WithModel(const ScreenFile& file, Bytes before, const Screen& s) {
  for (int r = 0; r < std::min(file.Rows, Rows); ++r) {
    for (int c = 0; c < std::min(file.Columns, Columns); ++c) {
      before[file.Offset(r, c)] = s.Cells[r][c].Character;
      before[file.Offset(r, c) + 1] = s.Cells[r][c].Attribute;
    }
  }
  return before;
}

// Names the first cell where the file differs from what was expected.
void ExpectFile(const ScreenFile& file, const Bytes& expected) {
  const Bytes got = file.Read();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == expected[i]) continue;
    if (i < 4) {
      ADD_FAILURE() << "header byte " << i << " is " << int(got[i]) << ", expected "
                    << int(expected[i]);
    } else {
      const std::size_t cell = (i - 4) / 2;
      ADD_FAILURE() << ((i - 4) % 2 ? "attribute" : "character") << " of row "
                    << cell / file.Columns << " column " << cell % file.Columns << " (from 0) is "
                    << int(got[i]) << ", expected " << int(expected[i]);
    }
    return;
  }
}

// A pseudo-terminal: the device gets the slave as its tty, the test types and reads at the master.
struct Pty {
  int Master = -1, Slave = -1;
  Pty() {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(Master, 0);
    EXPECT_EQ(grantpt(Master), 0);
    EXPECT_EQ(unlockpt(Master), 0);
    Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
    EXPECT_GE(Slave, 0);
    fcntl(Master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    close(Slave);
    close(Master);
  }
  std::string Drain() const {
    std::string all;
    char buf[256];
    for (ssize_t n; (n = read(Master, buf, sizeof buf)) > 0;)
      all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
  void Type(std::string_view bytes) const {
    ASSERT_EQ(write(Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

struct Size {
  int Rows, Columns;
};

// The device under test: a screen file of the console's size with the cursor in its header, a
// pseudo-terminal as the console's tty, the device opened on both, and the model loaded from it.
class VcsDeviceTest : public ::testing::Test {
 protected:
  // Lays the screen file and the tty; Before and FoundModes hold them as they were.
  void Lay(Size console, int cursorColumn, int cursorRow) {
    File.emplace(console.Rows, console.Columns, cursorColumn, cursorRow);
    Before = File->Read();
    Tty.emplace();
    ASSERT_EQ(tcgetattr(Tty->Slave, &FoundModes), 0);
  }

  // Lays both, opens the device on them and loads the model from the console.
  void Open(Size console, int cursorColumn = 0, int cursorRow = 0) {
    ASSERT_NO_FATAL_FAILURE(Lay(console, cursorColumn, cursorRow));
    Device = OpenVirtualConsoleDeviceAt(File->Path.c_str(), Tty->Slave);
    ASSERT_NE(Device, nullptr);
    Device->LoadScreen(Model);
  }

  // The tty has the modes it was found with.
  void ExpectModesAsFound() const {
    termios now{};
    ASSERT_EQ(tcgetattr(Tty->Slave, &now), 0);
    EXPECT_TRUE(testsupport::SameModes(now, FoundModes)) << "the tty's modes as found";
  }

  std::optional<ScreenFile> File;
  std::optional<Pty> Tty;
  Bytes Before;
  termios FoundModes{};
  std::unique_ptr<VirtualConsoleDevice> Device;  // goes before the tty and the file it uses
  Screen Model;
};

// The fixture with a table of cases, each case a test named by its Name.
template <class Case>
class VcsDeviceCases : public VcsDeviceTest, public ::testing::WithParamInterface<Case> {};

inline constexpr auto CaseName = [](const auto& info) { return std::string(info.param.Name); };

struct LoadCase {
  const char* Name;
  Size Console;
  int CursorColumn, CursorRow;  // in the header, from 0
  int ModelColumn, ModelRow;    // what the model gets, from 1
};

std::ostream& operator<<(std::ostream& out, const LoadCase& c) { return out << c.Name; }

using VcsLoad = VcsDeviceCases<LoadCase>;

TEST_P(VcsLoad, ModelTakesTheTopLeftCellsAndTheCursor) {
  const LoadCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.Console, c.CursorColumn, c.CursorRow));
  for (int r = 0; r < Rows; ++r) {
    for (int col = 0; col < Columns; ++col) {
      const bool there = r < c.Console.Rows && col < c.Console.Columns;
      const Cell want = there ? Cell{PatternCharacter(r, col), PatternAttribute(r, col)} : Cell{};
      ASSERT_EQ(Model.Cells[r][col].Character, want.Character) << "row " << r << " column " << col;
      ASSERT_EQ(Model.Cells[r][col].Attribute, want.Attribute) << "row " << r << " column " << col;
    }
  }
  EXPECT_EQ(Model.CursorColumn, c.ModelColumn);
  EXPECT_EQ(Model.CursorRow, c.ModelRow);
  Device->Finish(Model, RunEnd{}, "", Model);
  ExpectFile(*File, Before);  // loading and ending on the same screen write nothing back
  EXPECT_EQ(Device->ScreenWrites(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, VcsLoad,
    ::testing::Values(LoadCase{"Console80x25", {25, 80}, 9, 6, 10, 7},
                      // a framebuffer console: the cursor beyond the model stops at its edge
                      LoadCase{"FramebufferCursorBeyondTheModel", {37, 100}, 90, 30, 80, 25},
                      LoadCase{"FramebufferCursorWithinTheModel", {37, 100}, 3, 20, 4, 21},
                      LoadCase{"SmallerConsole", {20, 60}, 59, 19, 60, 20},
                      LoadCase{"TallerConsole", {50, 80}, 0, 40, 1, 25}),
    CaseName);

// Changes the model in a few places near the edges, in the kept row, and mid-screen.
void ChangeSomeCells(Screen& s) {
  const Cell marks[] = {{'A', 0x1F}, {'B', 0x2E}, {'C', 0x4F}, {0xDB, 0x70}, {0x00, 0x8C}};
  s.Cells[0][0] = marks[0];
  s.Cells[24][79] = marks[1];
  for (int c = 40; c <= 45; ++c) s.Cells[12][c] = marks[2];
  for (int c = 55; c <= 79; ++c) s.Cells[5][c] = marks[3];
  s.Cells[19][59] = marks[4];
  s.Cells[Rows][0] = marks[0];  // the kept row below the screen is never shown
}

struct SizeCase {
  const char* Name;
  Size Console;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.Name; }

using VcsFrame = VcsDeviceCases<SizeCase>;

TEST_P(VcsFrame, AFrameWritesTheChangedCellsAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam().Console, 2, 3));
  ChangeSomeCells(Model);
  Device->Draw(Model);
  ExpectFile(*File, WithModel(*File, Before, Model));
  // A frame with no change writes nothing more.
  const long writes = Device->ScreenWrites();
  Device->Draw(Model);
  EXPECT_EQ(Device->ScreenWrites(), writes);
}

INSTANTIATE_TEST_SUITE_P(Consoles, VcsFrame,
                         ::testing::Values(SizeCase{"Console80x25", {25, 80}},
                                           SizeCase{"Framebuffer100x37", {37, 100}},
                                           SizeCase{"SmallerConsole60x20", {20, 60}},
                                           SizeCase{"Framebuffer132x40", {40, 132}}),
                         CaseName);

struct WritesCase {
  const char* Name;
  Size Console;
  std::vector<std::pair<int, int>> Cells;  // row, column from 0; empty: every cell
  long Writes;
};

std::ostream& operator<<(std::ostream& out, const WritesCase& c) { return out << c.Name; }

using VcsFrameWrites = VcsDeviceCases<WritesCase>;

TEST_P(VcsFrameWrites, AFrameTakesAFewWritesNotOnePerCell) {
  const WritesCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.Console));
  if (c.Cells.empty()) {
    for (auto& row : Model.Cells)
      for (Cell& cell : row) cell = Cell{' ', 0x01};
  }
  for (auto [r, col] : c.Cells) Model.Cells[r][col] = Cell{'#', 0x4E};
  Device->Draw(Model);
  EXPECT_EQ(Device->ScreenWrites(), c.Writes);
  ExpectFile(*File, WithModel(*File, Before, Model));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, VcsFrameWrites,
    ::testing::Values(
        WritesCase{"OneCell", {25, 80}, {{3, 7}}, 1},
        WritesCase{"TwoCellsFourApartJoin", {25, 80}, {{3, 10}, {3, 14}}, 1},
        WritesCase{"TwoCellsFarApart", {25, 80}, {{3, 10}, {3, 40}}, 2},
        WritesCase{"RowEndAndNextRowStartRowsEndToEnd", {25, 80}, {{3, 79}, {4, 0}}, 1},
        WritesCase{"RowEndAndNextRowStartWiderConsole", {37, 100}, {{3, 79}, {4, 0}}, 2},
        WritesCase{"RowEndAndNextRowStartNarrowerConsole", {20, 60}, {{3, 59}, {4, 0}}, 1},
        WritesCase{"WholeScreen", {25, 80}, {}, 1},
        WritesCase{"WholeScreenWiderConsole", {37, 100}, {}, 25},
        WritesCase{"WholeScreenNarrowerConsole", {20, 60}, {}, 1}),
    CaseName);

struct CursorCase {
  const char* Name;
  Size Console;
  int ModelColumn, ModelRow;  // from 1
  int Column, Row;            // in the header, from 0
};

std::ostream& operator<<(std::ostream& out, const CursorCase& c) { return out << c.Name; }

using VcsCursor = VcsDeviceCases<CursorCase>;

TEST_P(VcsCursor, MovesThroughTheHeaderWithinTheConsole) {
  const CursorCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.Console, 1, 1));
  Bytes expected = Before;
  Model.CursorColumn = c.ModelColumn;
  Model.CursorRow = c.ModelRow;
  Device->Draw(Model);
  expected[2] = static_cast<std::uint8_t>(c.Column);
  expected[3] = static_cast<std::uint8_t>(c.Row);
  ExpectFile(*File, expected);
  EXPECT_EQ(Device->ScreenWrites(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, VcsCursor,
    ::testing::Values(CursorCase{"Within80x25", {25, 80}, 5, 3, 4, 2},
                      CursorCase{"LastCellOf80x25", {25, 80}, 80, 25, 79, 24},
                      CursorCase{"LastCellOfTheModelOn100x37", {37, 100}, 80, 25, 79, 24},
                      // beyond a smaller console: its last cell
                      CursorCase{"BeyondBothEdgesOf60x20", {20, 60}, 80, 25, 59, 19},
                      CursorCase{"BelowTheLastRowOf60x20", {20, 60}, 30, 22, 29, 19}),
    CaseName);

TEST_F(VcsDeviceTest, CursorHiddenAndShownWithTheConsolesSequencesAsTheShapeSays) {
  ASSERT_NO_FATAL_FAILURE(Open({25, 80}));
  Tty->Drain();
  struct Step {
    std::uint8_t Start, End;
    const char* Tty;  // written at the frame
  };
  const Step steps[] = {
      {0xFF, 0xFF, "\x1b[?25l"},
      {0x20, 0x07, ""},  // bit 5 hides it too: already hidden
      {6, 7, "\x1b[?25h"},
      {0, 13, ""},
  };
  for (const Step& step : steps) {
    Model.ShapeStart = step.Start;
    Model.ShapeEnd = step.End;
    Device->Draw(Model);
    EXPECT_EQ(Tty->Drain(), step.Tty) << int(step.Start);
  }
  // The end of the run shows it whatever the model says.
  Model.ShapeStart = 0xFF;
  Device->Finish(Model, RunEnd{}, "", Model);
  EXPECT_EQ(Tty->Drain(), "\x1b[?25l\x1b[?25h");
}

struct FinishCase {
  const char* Name;
  RunEnd End;
  bool FoundScreenBack;  // the screen as found comes back rather than the model's last frame
};

std::ostream& operator<<(std::ostream& out, const FinishCase& c) { return out << c.Name; }

using VcsFinish = VcsDeviceCases<FinishCase>;

TEST_P(VcsFinish, TheLastFrameDependsOnHowTheRunEnded) {
  const FinishCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open({30, 90}, 85, 27));  // the cursor beyond the model's 80 x 25
  ChangeSomeCells(Model);
  Model.CursorColumn = 1;
  Model.CursorRow = 15;
  Model.ShapeStart = 0xFF;
  Device->Draw(Model);  // the program's screen is up
  Model.Cells[10][10] = Cell{'Z', 0x07};
  Tty->Drain();

  Device->Finish(Model, c.End, "", Model);
  Bytes expected = c.FoundScreenBack ? Before : WithModel(*File, Before, Model);
  if (!c.FoundScreenBack) {
    expected[2] = 0;
    expected[3] = 14;
  }
  ExpectFile(*File, expected);
  EXPECT_EQ(Tty->Drain(), "\x1b[?25h");
  ExpectModesAsFound();

  // Finish again, then the destructor: nothing more is written.
  const long writes = Device->ScreenWrites();
  Model.Cells[0][0] = Cell{'Q', 0x07};
  Device->Finish(Model, RunEnd{}, "", Model);
  EXPECT_EQ(Device->ScreenWrites(), writes);
  Device.reset();
  ExpectFile(*File, expected);
  EXPECT_EQ(Tty->Drain(), "");
}

INSTANTIATE_TEST_SUITE_P(
    RunEnds, VcsFinish,
    ::testing::Values(FinishCase{"Normal", {EndKind::Normal, 0, 0}, false},
                      FinishCase{"Break", {EndKind::Break, 255, 0}, false},
                      FinishCase{"Sigterm", {EndKind::Signal, 0, SIGTERM}, true},
                      FinishCase{"Sighup", {EndKind::Signal, 0, SIGHUP}, true},
                      FinishCase{"Sigquit", {EndKind::Signal, 0, SIGQUIT}, true}),
    CaseName);

struct ClosingCase {
  const char* Name;
  int CursorRow;  // in the header, from 0, on a 48 x 128 console
  EndKind End;
};

std::ostream& operator<<(std::ostream& out, const ClosingCase& c) { return out << c.Name; }

using VcsClosingText = VcsDeviceCases<ClosingCase>;

// On a console larger than the model, the text that closes a normal run goes where the operator's
// cursor stood, below row 25 too, and a line end past the console's last row scrolls every row of
// it; after Ctrl-Break the model's own frame stays.
TEST_P(VcsClosingText, GoesWhereTheOperatorsCursorStood) {
  const ClosingCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open({48, 128}, 0, c.CursorRow));
  posix::signals::ResetForTest();
  Start(*Device, StillPlatform());
  ASSERT_EQ(CursorRow(), 25) << "the model's cursor stops at its last row";
  SetTextColor(7);
  SetTextBackground(0);
  WriteLine("");
  WriteLine("Bye");
  End(RunEnd{c.End, c.End == EndKind::Break ? BreakExitCode : 0, 0});

  Bytes expected = Before;
  if (c.End == EndKind::Break) {
    // The model scrolled its 80 x 25 itself; its cursor, which never left row 25, leaves the
    // console's where it stood.
    expected = WithModel(*File, Before, View());
  } else {
    // The console's own rows, from the operator's cursor: an empty line, "Bye", the cursor below.
    int row = c.CursorRow;
    auto lineFeed = [&] {
      if (row < 47) {
        ++row;
        return;
      }
      std::copy(expected.begin() + static_cast<std::ptrdiff_t>(File->Offset(1, 0)), expected.end(),
                expected.begin() + static_cast<std::ptrdiff_t>(File->Offset(0, 0)));
      for (int col = 0; col < 128; ++col) {
        expected[File->Offset(47, col)] = ' ';
        expected[File->Offset(47, col) + 1] = 0x07;
      }
    };
    lineFeed();
    for (int col = 0; col < 3; ++col) {
      expected[File->Offset(row, col)] = static_cast<std::uint8_t>("Bye"[col]);
      expected[File->Offset(row, col) + 1] = 0x07;
    }
    lineFeed();
    expected[2] = 0;
    expected[3] = static_cast<std::uint8_t>(row);
  }
  ExpectFile(*File, expected);
}

INSTANTIATE_TEST_SUITE_P(LargeConsole, VcsClosingText,
                         ::testing::Values(ClosingCase{"CursorOnRow31", 30, EndKind::Normal},
                                           ClosingCase{"CursorOnTheLastRow", 47, EndKind::Normal},
                                           ClosingCase{"AfterCtrlBreak", 47, EndKind::Break}),
                         CaseName);

TEST_F(VcsDeviceTest, CtrlCShowsTheCaretLineOnTheProgramsScreen) {
  ASSERT_NO_FATAL_FAILURE(Open({25, 80}, 0, 4));
  posix::signals::ResetForTest();
  Start(*Device, StillPlatform());
  SetTextColor(13);
  SetTextBackground(0);
  WriteText("abort: ");
  Tty->Type("\x03");
  EXPECT_EQ(ReadLine(), "");
  ASSERT_TRUE(Ended());
  EXPECT_EQ(ExitCode(), BreakExitCode);
  Bytes expected = Before;
  const std::string row5 = "abort: ^C";
  for (std::size_t i = 0; i < row5.size(); ++i) {
    expected[File->Offset(4, static_cast<int>(i))] = static_cast<std::uint8_t>(row5[i]);
    expected[File->Offset(4, static_cast<int>(i)) + 1] = 0x0D;
  }
  expected[2] = 0;  // after CR LF: column 1 of the row below
  expected[3] = 5;
  ExpectFile(*File, expected);
  ExpectModesAsFound();
}

TEST_F(VcsDeviceTest, KeysComeFromTheTty) {
  ASSERT_NO_FATAL_FAILURE(Open({25, 80}));
  posix::signals::ResetForTest();
  Model.Cells[13][7] = Cell{'k', 0x0D};
  Model.CursorColumn = 9;
  Model.CursorRow = 14;
  Device->Draw(Model);
  Tty->Type("a\x7f\r\x1b[A");
  const Key a = Device->ReadKey();
  Bytes expected = WithModel(*File, Before, Model);
  expected[2] = 8;
  expected[3] = 13;
  ExpectFile(*File, expected);
  EXPECT_EQ(a.Kind, KeyKind::Byte);
  EXPECT_EQ(a.Byte, 'a');
  EXPECT_EQ(Device->ReadKey().Byte, 0x08);
  EXPECT_EQ(Device->ReadKey().Byte, 0x0D);
  EXPECT_EQ(Device->ReadKey().Kind, KeyKind::Extended);
  EXPECT_FALSE(Device->TakeBreak());
  Tty->Type("zz\x03q");
  EXPECT_TRUE(Device->TakeBreak());
  Tty->Type("w");
  EXPECT_EQ(Device->ReadKey().Byte, 'w') << "the keys typed ahead of Ctrl-C are dropped";
}

// Key sequences bunched in one read of the tty (a key's bytes come at once, and keys pressed
// quickly come together): every pair of them is two extended keys, and the Enter after them Enter.
TEST_F(VcsDeviceTest, BunchedKeySequencesAreDecodedOneByOne) {
  ASSERT_NO_FATAL_FAILURE(Open({25, 80}));
  posix::signals::ResetForTest();
  for (const auto& [name, bytes] : testsupport::BunchedPairs()) {
    SCOPED_TRACE(name);
    Tty->Type(bytes + "\r");
    EXPECT_EQ(Device->ReadKey().Kind, KeyKind::Extended);
    EXPECT_EQ(Device->ReadKey().Kind, KeyKind::Extended);
    const Key enter = Device->ReadKey();
    EXPECT_EQ(enter.Kind, KeyKind::Byte);
    EXPECT_EQ(enter.Byte, 0x0D);
  }
}

TEST_F(VcsDeviceTest, ThePtyRefusesTheSpeakerSoTheBellStandsIn) {
  ASSERT_NO_FATAL_FAILURE(Open({25, 80}));
  Tty->Drain();
  Device->Tone(1000);
  EXPECT_EQ(Tty->Drain(), "\a");
  Device->Tone(0);
  EXPECT_EQ(Tty->Drain(), "");
  Device->Bell();
  EXPECT_EQ(Tty->Drain(), "\a");
}

TEST_F(VcsDeviceTest, AResizedConsoleGetsTheWholeModelInItsNewShape) {
  ASSERT_NO_FATAL_FAILURE(Open({25, 80}, 3, 3));
  Model.Cells[2][2] = Cell{'R', 0x1E};
  Device->Draw(Model);
  // The console becomes 100 x 30 with content of its own, as a font change re-lays it.
  File->Lay(30, 100, 3, 3, 99);
  const Bytes relaid = File->Read();
  raise(SIGWINCH);
  Device->Draw(Model);
  ExpectFile(*File, WithModel(*File, relaid, Model));
}

TEST(VcsOpen, RefusesWhatIsNoScreenDevice) {
  struct Case {
    const char* Name;
    Bytes Content;  // empty with Directory: a directory
    bool Directory;
  };
  const Case cases[] = {
      {"empty file", {}, false},         {"header cut short", {25, 80, 0}, false},
      {"no rows", {0, 80, 0, 0}, false}, {"no columns", {25, 0, 0, 0}, false},
      {"a directory", {}, true},
  };
  Pty pty;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    char dir[] = "/tmp/tolv_vcs_open_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/vcsa";
    if (c.Directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
      ASSERT_EQ(write(fd, c.Content.data(), c.Content.size()),
                static_cast<ssize_t>(c.Content.size()));
      close(fd);
    }
    EXPECT_EQ(OpenVirtualConsoleDeviceAt(path.c_str(), pty.Slave), nullptr);
    c.Directory ? rmdir(path.c_str()) : unlink(path.c_str());
    rmdir(dir);
  }
  EXPECT_EQ(OpenVirtualConsoleDeviceAt("/nonexistent/vcsa9", pty.Slave), nullptr);
}

// In a child whose standard input is `fd`: does the console's own factory open a device?
bool OpensOnStandardInput(int fd) {
  const pid_t child = fork();
  if (child == 0) {
    dup2(fd, 0);
    _exit(OpenVirtualConsoleDevice() != nullptr ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

TEST(VcsOpen, OnlyAVirtualConsoleAsStandardInputOpensIt) {
  Pty pty;
  const int null = open("/dev/null", O_RDWR);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(OpensOnStandardInput(null)) << "/dev/null";
  EXPECT_FALSE(OpensOnStandardInput(pty.Slave)) << "a pseudo-terminal";
  EXPECT_FALSE(OpensOnStandardInput(pipeFds[0])) << "a pipe";
  close(null);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(VcsDeviceTest, ACrashGivesTheTtyItsModesAndCursorBack) {
  ASSERT_NO_FATAL_FAILURE(Lay({25, 80}, 0, 0));
  const pid_t child = fork();
  if (child == 0) {
    auto device = OpenVirtualConsoleDeviceAt(File->Path.c_str(), Tty->Slave);
    if (device == nullptr) _exit(3);
    termios raw{};
    tcgetattr(Tty->Slave, &raw);
    if ((raw.c_lflag & ICANON) != 0) _exit(4);  // raw mode was not on: nothing would be proved
    Screen s;
    device->LoadScreen(s);
    s.ShapeStart = 0xFF;
    device->Draw(s);
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status))
      << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  ExpectModesAsFound();
  EXPECT_EQ(Tty->Drain(), "\x1b[?25l\x1b[?25h");
}

}  // namespace
}  // namespace linuxos
