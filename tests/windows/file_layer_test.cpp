// The conversion through the Windows file layer under wine: the same bytes as on POSIX, the file
// found whatever its case, refusals that keep the old file, and a failure at each Win32 file call
// that leaves the old file or the new one and nothing beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/test_device.h"
#include "scorefile/scorefile.h"
#include "screenkit/ticks.h"
#include "tests/support/scratch_folder.h"
#include "windows/file_layer.h"

namespace scorefile::windows {
namespace {

namespace fs = std::filesystem;

constexpr console::CalendarDate TestDate{2026, 3, 5, 4};
constexpr std::uint8_t Red = 0x14;  // red on the blue of the start screen

constexpr std::string_view CannotOpen = "Cannot open SCOREDAT.TLV.  I am assuming there is none present and will";
constexpr std::string_view CannotWrite = "Cannot write SCOREDAT.TLV.  The old file has been kept unchanged.";
constexpr std::string_view Changed = "SCOREDAT.TLV changed while it was being converted";
constexpr std::string_view Incomplete = "Writing SCOREDAT.TLV failed part way.  Check the file before the game";

// How the cannot-read message begins for the system's words for `error`.
std::string CannotRead(DWORD error) {
  FailureReason reason;
  ReasonFromError(reason, error);
  return "Cannot read SCOREDAT.TLV: " + std::string(View(reason)) + ".";
}

// Ten entries of the old layout, with the values written as the game may have them.
std::string OldScores() {
  std::string s;
  for (int k = 1; k <= 10; ++k) s += "Player " + std::to_string(k) + "\r\n+" + std::to_string(k * 100) + "\r\n$1F\r\n";
  return s;
}

// The same entries in the new layout, dated TestDate: what the POSIX build writes for them too.
std::string NewScores() {
  std::string s;
  for (int k = 1; k <= 10; ++k) s += "Player " + std::to_string(k) + "\r\n03/05/2026\r\n" + std::to_string(k * 100) + "\r\n31\r\n";
  return s;
}

// Writes `bytes` as the whole file.
void PutFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file.
std::string GetFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in the current folder, sorted.
std::vector<std::string> Entries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- A seam that counts the file calls and fails the one chosen ---

struct Injection {
  int Calls = 0;          // calls made so far
  int FailAt = 0;         // the call (1-based) that fails; 0: none
  std::vector<std::string> Names;  // which call each was
  // What ReplaceFile answers instead of working, and whether it first removes the old file as
  // the system does before it answers ERROR_UNABLE_TO_MOVE_REPLACEMENT.
  DWORD ReplaceError = 0;
  bool ReplaceRemovesOld = false;
  bool MoveFails = false;
  // Runs once, as the temporary file is flushed: after the reading, before the replace.
  void (*BeforeFlush)() = nullptr;
};
Injection Inject;

// True when this call is the one to fail; the call's name is noted either way.
bool Fails(const char* name) {
  Inject.Names.push_back(name);
  return ++Inject.Calls == Inject.FailAt;
}

// The error that each kind of call fails with: what the file system says for the case it stands
// for (a folder without write access, a full disk, a file another program holds).
HANDLE WINAPI CountedCreate(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how,
                            DWORD flags, HANDLE from) {
  if (Fails("CreateFile")) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, access, share, security, how, flags, from);
}
// The reads of the reading pass.
BOOL WINAPI CountedRead(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED at) {
  if (Fails("ReadFile")) {
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
  }
  return ReadFile(file, buffer, size, got, at);
}
// The writes of the temporary file.
BOOL WINAPI CountedWrite(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD wrote, LPOVERLAPPED at) {
  if (Fails("WriteFile")) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return WriteFile(file, buffer, size, wrote, at);
}
// The flush of the temporary file, where a test may change the score file behind the run's back.
BOOL WINAPI CountedFlush(HANDLE file) {
  if (Inject.BeforeFlush != nullptr) {
    Inject.BeforeFlush();
    Inject.BeforeFlush = nullptr;
  }
  if (Fails("FlushFileBuffers")) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return FlushFileBuffers(file);
}
BOOL WINAPI CountedClose(HANDLE file) {
  // The handle is closed even when the call reports a failure, as a close that fails to write
  // out the last of a file still closes it.
  const BOOL closed = CloseHandle(file);
  if (Fails("CloseHandle")) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return closed;
}
BOOL WINAPI CountedReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                           LPVOID reserved) {
  if (Fails("ReplaceFile")) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (Inject.ReplaceError != 0) {
    if (Inject.ReplaceRemovesOld) DeleteFileW(replaced);
    SetLastError(Inject.ReplaceError);
    return FALSE;
  }
  return ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
}
// The move over the old file, where the replace does not apply.
BOOL WINAPI CountedMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (Fails("MoveFileEx") || Inject.MoveFails) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}
// The removal of the temporary file after a failure.
BOOL WINAPI CountedDelete(LPCWSTR path) {
  if (Fails("DeleteFile")) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return DeleteFileW(path);
}

constexpr FileCalls CountedCalls = {CountedCreate, CountedRead, CountedWrite, CountedFlush,
                                    CountedClose,  CountedReplace, CountedMove, CountedDelete};

// Each test runs in a new folder of its own, on the test console with a fixed date.
class WindowsFileLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    Home = fs::current_path();
    Dir = testsupport::NewScratchFolder("tolv_windows_");
    ASSERT_FALSE(Dir.empty());
    fs::current_path(Dir);
    Restart();
  }
  void TearDown() override {
    Files = WindowsFileCalls;
    fs::current_path(Home);
    std::error_code ignored;
    for (auto entry = fs::recursive_directory_iterator(Dir, ignored); entry != fs::recursive_directory_iterator();
         entry.increment(ignored)) {
      SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(Dir, ignored);
  }

  // A fresh console and seam for the next case of a test; the folder stays.
  void Restart() {
    Files = WindowsFileCalls;
    Inject = Injection{};
    device = console::TestDevice{};
    device.Initial = console::BlankScreen(0x1E, 1, 1);
    device.Date = TestDate;
    console::Start(device);
    screenkit::LastSecond = 255;
  }

  // Converts with the seam counting (and, where asked, failing) the calls.
  void ConvertCounted() {
    Files = CountedCalls;
    UpgradeScoreFile();
    Files = WindowsFileCalls;
  }

  // Row `row` begins with `text` in `attribute`, and the alert sounded once.
  void ExpectMessage(std::string_view text, std::uint8_t attribute, int row = 1) {
    const console::Screen& s = console::View();
    EXPECT_EQ(console::RowText(s, row, 1, static_cast<int>(text.size())), std::string(text));
    EXPECT_EQ(s.Cells[row - 1][0].Attribute, attribute);
    ASSERT_EQ(device.Tones.size(), 1u);
    EXPECT_EQ(device.Tones[0].Hz, 1000u);
  }
  void ExpectNothingShown() {
    EXPECT_EQ(device.TextCalls, 0);
    EXPECT_TRUE(device.Tones.empty());
  }

  fs::path Home, Dir;
  console::TestDevice device;
};

// ENTER's conversion writes the new layout byte for byte and nothing else.
TEST_F(WindowsFileLayer, ConvertsToTheSameBytesAsEverywhere) {
  PutFile("scoredat.tlv", OldScores());
  UpgradeScoreFile();
  EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  ExpectNothingShown();
}

// NTFS and FAT match names without regard to case: the file is found and rewritten under the
// name it has.
TEST_F(WindowsFileLayer, FindsTheFileWhateverItsCaseAndKeepsTheName) {
  for (const char* name : {"SCOREDAT.TLV", "ScoreDat.Tlv"}) {
    SCOPED_TRACE(name);
    Restart();
    PutFile(name, OldScores());
    UpgradeScoreFile();
    EXPECT_EQ(GetFile(name), NewScores());
    EXPECT_EQ(Entries(), std::vector<std::string>{name});
    ExpectNothingShown();
    fs::remove(name);
  }
}

// Where a folder tells cases apart (wine's view of a Linux folder, a case-sensitive NTFS
// folder), several names match: the exact one is the score file, and the others stay as they are.
TEST_F(WindowsFileLayer, TheExactNameWinsOverOthersThatMatch) {
  PutFile("SCOREDAT.TLV", "other\r\n");
  PutFile("scoredat.tlv", OldScores());
  if (Entries().size() != 2) GTEST_SKIP() << "this folder matches names without regard to case: one file only";
  UpgradeScoreFile();
  EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
  EXPECT_EQ(GetFile("SCOREDAT.TLV"), "other\r\n");
}

// No file under the name: the cannot-open message, and nothing is created. A folder under it is
// there but no file: told with the reason, and left as it is.
TEST_F(WindowsFileLayer, NoFileOrAFolderUnderTheName) {
  UpgradeScoreFile();
  ExpectMessage(CannotOpen, Red);
  EXPECT_TRUE(Entries().empty()) << "nothing is created";

  Restart();
  fs::create_directory("scoredat.tlv");
  PutFile("scoredat.tlv/inside", "x");
  UpgradeScoreFile();
  ExpectMessage("Cannot read SCOREDAT.TLV: Is a directory.  The file has been left as it is.", Red);
  EXPECT_TRUE(fs::is_directory("scoredat.tlv"));
  EXPECT_EQ(GetFile("scoredat.tlv/inside"), "x");
}

// The system's words for an error, as a reason: the message's own text, no full stop or line end
// after it, and the number where the system has no words.
TEST_F(WindowsFileLayer, ReasonsAreTheSystemsWords) {
  for (DWORD error : {static_cast<DWORD>(ERROR_ACCESS_DENIED), static_cast<DWORD>(ERROR_SHARING_VIOLATION)}) {
    FailureReason reason;
    ReasonFromError(reason, error);
    const std::string_view text = View(reason);
    ASSERT_FALSE(text.empty()) << error;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string_view::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
  FailureReason unknown;
  ReasonFromError(unknown, 0x2FFFFFFF);
  EXPECT_EQ(View(unknown), "Error 805306367");
}

// A read-only file is not written, and stays read-only.
TEST_F(WindowsFileLayer, ReadOnlyFileIsKeptAndTold) {
  PutFile("scoredat.tlv", OldScores());
  ASSERT_TRUE(SetFileAttributesW(L"scoredat.tlv", FILE_ATTRIBUTE_READONLY));
  UpgradeScoreFile();
  ExpectMessage(CannotWrite, Red);
  EXPECT_EQ(GetFile("scoredat.tlv"), OldScores());
  EXPECT_NE(GetFileAttributesW(L"scoredat.tlv") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
}

// The running game may hold the file open. Where it lets others read but not write (or not
// remove), the conversion is told it cannot write, at once; where it lets nobody even read, the
// file cannot be read, and the reason is told. Nothing waits for the game to let go.
TEST_F(WindowsFileLayer, FileHeldOpenByTheGame) {
  const struct {
    DWORD Share;
    std::string Message;
  } cases[] = {{FILE_SHARE_READ, std::string(CannotWrite)},
               {FILE_SHARE_READ | FILE_SHARE_WRITE, std::string(CannotWrite)},
               {0, CannotRead(ERROR_SHARING_VIOLATION)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Share);
    Restart();
    PutFile("scoredat.tlv", OldScores());
    const HANDLE game = CreateFileW(L"scoredat.tlv", GENERIC_READ | GENERIC_WRITE, c.Share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(game, INVALID_HANDLE_VALUE);
    const ULONGLONG before = GetTickCount64();
    UpgradeScoreFile();
    EXPECT_LT(GetTickCount64() - before, 2000u) << "nothing waits on a file another program holds";
    CloseHandle(game);
    ExpectMessage(c.Message, Red);
    EXPECT_EQ(GetFile("scoredat.tlv"), OldScores());
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  }
}

// A failure at any one file call of the whole conversion: the file is the old one (and the
// operator is told) or the new one (and nothing is shown); nothing else is ever left in the
// folder. Only the closing of a handle that was not written may fail without consequence.
TEST_F(WindowsFileLayer, AFailureAtEachFileCallLeavesOldOrNewAndNothingBeside) {
  PutFile("scoredat.tlv", OldScores());
  ConvertCounted();
  ASSERT_EQ(GetFile("scoredat.tlv"), NewScores());
  const std::vector<std::string> calls = Inject.Names;
  ASSERT_GE(calls.size(), 8u);
  for (int k = 1; k <= static_cast<int>(calls.size()); ++k) {
    const std::string& call = calls[static_cast<std::size_t>(k - 1)];
    SCOPED_TRACE("call " + std::to_string(k) + ": " + call);
    Restart();
    PutFile("scoredat.tlv", OldScores());
    Inject.FailAt = k;
    ConvertCounted();
    const std::string now = GetFile("scoredat.tlv");
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
    const bool closesWrittenFile = call == "CloseHandle" && k > 1 && calls[static_cast<std::size_t>(k - 2)] == "FlushFileBuffers";
    if (call == "CloseHandle" && !closesWrittenFile) {
      EXPECT_EQ(now, NewScores());
      ExpectNothingShown();
    } else {
      EXPECT_EQ(now, OldScores());
      EXPECT_EQ(device.Tones.size(), 1u) << "the operator is told";
    }
  }
}

// ReplaceFileW's own failures: where it has left both files as they were, the old one stays;
// where it has removed the old one already, the new text goes in its place; where the file
// system cannot replace, the new file is moved over the old one.
TEST_F(WindowsFileLayer, ReplaceFileAnswers) {
  const struct {
    const char* Name;
    DWORD Error;
    bool RemovesOld;
    bool MoveFails;
    bool Converted;
  } cases[] = {
      {"old file could not be removed", ERROR_UNABLE_TO_REMOVE_REPLACED, false, false, false},
      {"refused", ERROR_ACCESS_DENIED, false, false, false},
      {"old file removed, new one not moved", ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, false, true},
      {"not supported: moved instead", ERROR_NOT_SUPPORTED, false, false, true},
      {"invalid here: moved instead", ERROR_INVALID_PARAMETER, false, false, true},
      {"not supported, and the move fails", ERROR_NOT_SUPPORTED, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Restart();
    PutFile("scoredat.tlv", OldScores());
    Inject.ReplaceError = c.Error;
    Inject.ReplaceRemovesOld = c.RemovesOld;
    Inject.MoveFails = c.MoveFails;
    ConvertCounted();
    EXPECT_EQ(GetFile("scoredat.tlv"), c.Converted ? NewScores() : OldScores());
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
    if (c.Converted) {
      ExpectNothingShown();
    } else {
      ExpectMessage(CannotWrite, Red);
    }
  }
}

// The one case where a file is left beside the name: the old file is gone already and the new
// one cannot be moved in; the temporary file then holds the only copy of the scores, and stays,
// and the operator is told to look at the file.
TEST_F(WindowsFileLayer, TheOnlyCopyLeftIsNeverDeleted) {
  PutFile("scoredat.tlv", OldScores());
  Inject.ReplaceError = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
  Inject.ReplaceRemovesOld = true;
  Inject.MoveFails = true;
  ConvertCounted();
  const std::vector<std::string> left = Entries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".scoredat.tlv.", 0), 0u) << left[0];
  EXPECT_EQ(GetFile(left[0]), NewScores());
  ExpectMessage(Incomplete, Red);
}

// Someone else writes or replaces the file after it was read and before the new one goes in (the
// game saving a score): their text stays, nothing is left beside it, and the operator is told.
TEST_F(WindowsFileLayer, AFileChangedMeanwhileIsLeftAsItNowIs) {
  const struct {
    const char* Name;
    void (*Change)();
  } cases[] = {
      {"written", [] { PutFile("scoredat.tlv", "Somebody\r\n9999\r\n1\r\n"); }},
      {"replaced", [] {
         PutFile("other.tmp", "Somebody\r\n9999\r\n1\r\n");
         MoveFileExW(L"other.tmp", L"scoredat.tlv", MOVEFILE_REPLACE_EXISTING);
       }},
      {"removed", [] { DeleteFileW(L"scoredat.tlv"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Restart();
    PutFile("scoredat.tlv", OldScores());
    Inject.BeforeFlush = c.Change;
    ConvertCounted();
    if (std::string(c.Name) == "removed") {
      EXPECT_TRUE(Entries().empty());
    } else {
      EXPECT_EQ(GetFile("scoredat.tlv"), "Somebody\r\n9999\r\n1\r\n");
      EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
    }
    ExpectMessage(Changed, Red);
  }
}

// The file's attributes (hidden, archive) stay through ReplaceFileW, and through the move where
// the file system cannot replace.
TEST_F(WindowsFileLayer, AttributesStay) {
  PutFile("scoredat.tlv", OldScores());
  ASSERT_TRUE(SetFileAttributesW(L"scoredat.tlv", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  if ((GetFileAttributesW(L"scoredat.tlv") & FILE_ATTRIBUTE_HIDDEN) == 0) {
    GTEST_SKIP() << "this file system keeps no hidden attribute (wine without extended attributes)";
  }
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved over" : "replaced");
    Restart();
    PutFile("scoredat.tlv", OldScores());
    ASSERT_TRUE(SetFileAttributesW(L"scoredat.tlv", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    if (moved) Inject.ReplaceError = ERROR_NOT_SUPPORTED;
    ConvertCounted();
    EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
    EXPECT_NE(GetFileAttributesW(L"scoredat.tlv") & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  }
}

}  // namespace
}  // namespace scorefile::windows
