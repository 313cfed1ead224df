// The conversion through the Windows file layer under wine: the same bytes as on POSIX, the file
// found whatever its case, refusals that keep the old file, a failure or a kill at each Win32 file
// call that leaves the scores under the name or names the file beside it that holds them, and a
// scanner that holds our files.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/test_device.h"
#include "scorefile/scorefile.h"
#include "screenkit/ticks.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"
#include "windows/file_layer.h"

namespace windows {

using scorefile::FailureReason;
using scorefile::UpgradeOutcome;
using scorefile::UpgradeScoreFile;

namespace {

namespace fs = std::filesystem;

constexpr console::CalendarDate TestDate{2026, 3, 5, 4};
constexpr std::uint8_t Red = 0x14;  // red on the blue of the start screen

constexpr std::string_view CannotOpen =
    "Cannot open SCOREDAT.TLV.  I am assuming there is none present and will";
constexpr std::string_view CannotWrite =
    "Cannot write SCOREDAT.TLV.  The old file has been kept unchanged.";
constexpr std::string_view Changed = "SCOREDAT.TLV changed while it was being converted";
constexpr std::string_view Incomplete =
    "Writing SCOREDAT.TLV failed part way.  Check the file before the game";
constexpr std::string_view Stranded =
    "Writing SCOREDAT.TLV failed part way.  The scores are now in";
constexpr std::string_view LeftOver =
    "Cannot open SCOREDAT.TLV.  An earlier run left the scores in";

// The second line of those two messages for the file `name`.
std::string StrandedThen(const std::string& name) {
  return name + "; rename it to SCOREDAT.TLV before the game starts.";
}
std::string LeftOverThen(const std::string& name) {
  return name + "; rename it to SCOREDAT.TLV and run again.";
}

// The first name of a file of ours that rows 1 to 6 of the screen tell, or "" when none.
std::string NamedBeside() {
  for (int row = 1; row <= 6; ++row) {
    const std::string text = console::RowText(console::View(), row, 1, 80);
    const std::size_t at = text.find(".scoredat.tlv.");
    if (at == std::string::npos) continue;
    std::size_t end = at;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 ||
                                 text[end] == '.' || text[end] == '-')) {
      ++end;
    }
    // A full stop or comma that ends the sentence is no part of the name.
    while (end > at && (text[end - 1] == '.')) --end;
    return text.substr(at, end - at);
  }
  return {};
}

// How the cannot-read message begins for the system's words for `error`.
std::string CannotRead(DWORD error) {
  FailureReason reason;
  ReasonFromError(reason, error);
  return "Cannot read SCOREDAT.TLV: " + std::string(View(reason)) + ".";
}

// Ten entries of the old layout, with the values written as the game may have them.
std::string OldScores() {
  std::string s;
  for (int k = 1; k <= 10; ++k)
    s += "Player " + std::to_string(k) + "\r\n+" + std::to_string(k * 100) + "\r\n$1F\r\n";
  return s;
}

// The same entries in the new layout, dated TestDate: what the POSIX build writes for them too.
std::string NewScores() {
  std::string s;
  for (int k = 1; k <= 10; ++k)
    s += "Player " + std::to_string(k) + "\r\n03/05/2026\r\n" + std::to_string(k * 100) +
         "\r\n31\r\n";
  return s;
}

// The scratch folder's files, as the other tests read and write them.
constexpr auto PutFile = testsupport::WriteFile;
constexpr auto GetFile = testsupport::ReadFile;
using testsupport::Entries;

// --- A seam that counts the file calls and fails the one chosen ---

struct Injection {
  int Calls = 0;                   // calls made so far
  int FailAt = 0;                  // the call (1-based) that fails; 0: none
  std::vector<std::string> Names;  // which call each was
  // What ReplaceFile answers instead of working, how many times (-1: always), and whether it
  // first moves the old file to the backup name, as the system does before it answers
  // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2.
  DWORD ReplaceError = 0;
  int ReplaceFailures = -1;
  bool ReplaceMovesOld = false;
  bool MoveFails = false;
  bool OtherFileAfterMove = false;  // another program makes a file under the emptied name
  int ReplaceCalls = 0;             // ReplaceFile's calls
  DWORD Slept = 0;                  // milliseconds asked of Sleep in all
  int Sleeps = 0;
  // The process ends at this call (1-based; 0: never): the call does nothing, nor does any after
  // it. A positive KillInReplace ends it inside ReplaceFile instead, after that many of its
  // renames.
  int KillAt = 0;
  int KillInReplace = 0;
  bool Dead = false;
  // Runs once, as the temporary file is flushed: after the reading, before the replace.
  void (*BeforeFlush)() = nullptr;
};
Injection Inject;

// True when this call is the one to fail, or the process has ended; the call's name is noted.
bool Fails(const char* name) {
  Inject.Names.push_back(name);
  ++Inject.Calls;
  if (Inject.Calls == Inject.KillAt) Inject.Dead = true;
  return Inject.Dead || Inject.Calls == Inject.FailAt;
}

// The error that each kind of call fails with: what the file system says for the case it stands
// for (a folder without write access, a full disk, a file another program holds).
HANDLE WINAPI CountedCreate(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD how, DWORD flags, HANDLE from) {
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
// ReplaceFile as its page describes it with a backup name: the old file renamed to the backup
// name, then the new one to the old one's name; a kill can end it between the two.
BOOL WINAPI CountedReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                           LPVOID exclude, LPVOID reserved) {
  ++Inject.ReplaceCalls;
  if (Inject.KillInReplace > 0 && !Inject.Dead) {
    Inject.Names.push_back("ReplaceFile");
    ++Inject.Calls;
    Inject.Dead = true;
    MoveFileExW(replaced, backup, 0);
    if (Inject.KillInReplace > 1) MoveFileExW(replacement, replaced, 0);
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Fails("ReplaceFile")) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (Inject.ReplaceError != 0 && Inject.ReplaceFailures != 0) {
    if (Inject.ReplaceFailures > 0) --Inject.ReplaceFailures;
    if (Inject.ReplaceMovesOld) MoveFileExW(replaced, backup, 0);
    if (Inject.OtherFileAfterMove) {
      const HANDLE other = CreateFileW(replaced, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
      if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    }
    SetLastError(Inject.ReplaceError);
    return FALSE;
  }
  return ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
}
// The moves: over the old file where the replace does not apply, into an empty name to recover.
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

// The waits between tries, counted instead of slept.
void WINAPI CountedSleep(DWORD milliseconds) {
  Inject.Slept += milliseconds;
  ++Inject.Sleeps;
}

const FileCalls CountedCalls = {CountedCreate, CountedRead,    CountedWrite, CountedFlush,
                                CountedClose,  CountedReplace, CountedMove,  CountedDelete,
                                CountedSleep,  CreateMutexW};

// Each test runs in a new folder of its own, on the test console with a fixed date, converting
// through a layer over calls of its own.
class WindowsFileLayer : public testsupport::InScratchFolder {
 protected:
  WindowsFileLayer() : InScratchFolder("tolv_windows_") {}
  void SetUp() override {
    InScratchFolder::SetUp();
    if (HasFatalFailure()) return;
    Restart();
  }
  // Read-only files and folders are made writable first, so that the folder can go.
  void TearDown() override {
    std::error_code ignored;
    for (auto entry = fs::recursive_directory_iterator(Dir, ignored);
         entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
      SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    InScratchFolder::TearDown();
  }

  // A fresh console and seam for the next case of a test; the folder stays.
  void Restart() {
    Calls = SystemCalls();
    Inject = Injection{};
    device = {};
    device.Initial = console::BlankScreen(0x1E, 1, 1);
    device.Date = TestDate;
    console::Start(device);
  }

  // Converts with the seam counting (and, where asked, failing) the calls.
  void ConvertCounted() { UpgradeScoreFile(windows::Layer(CountedCalls)); }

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

  // What a run that was killed leaves, another program then making a file under the name where
  // it is empty (the game does, as the cannot-open message invites), and what the next run makes
  // of it. Either the scores are under the name with nothing of ours beside it, and the next run
  // converts them or finds them converted; or the next run names the file of ours beside the
  // name, ends as NotConverted (exit status 1) and changes nothing, and the scores are whole
  // under the name or in the file it named. Never a quiet run with the scores elsewhere.
  // True where the next run named a file.
  bool CheckAfterKill(const std::string& name) {
    const std::vector<std::string> before = Entries();
    const bool there = std::find(before.begin(), before.end(), name) != before.end();
    if (!there) PutFile(name, "");  // the game's new file, with no scores in it
    const std::string underName = GetFile(name);
    const bool nameWhole = underName == OldScores() || underName == NewScores();
    const auto held = testsupport::FolderContents();
    Restart();
    const UpgradeOutcome outcome = UpgradeScoreFile(Layer);
    if (held.size() == 1) {
      EXPECT_TRUE(nameWhole) << "the scores are nowhere: " << underName;
      EXPECT_TRUE(outcome == UpgradeOutcome::Converted ||
                  outcome == UpgradeOutcome::AlreadyUpdated);
      EXPECT_EQ(GetFile(name), NewScores());
      return false;
    }
    if (outcome == UpgradeOutcome::Converted) {
      // Only this very conversion beside the old file is no longer needed: removed.
      EXPECT_EQ(held.size(), 2u);
      EXPECT_EQ(underName, OldScores());
      EXPECT_EQ(Entries(), std::vector<std::string>{name});
      EXPECT_EQ(GetFile(name), NewScores());
      return false;
    }
    EXPECT_EQ(outcome, UpgradeOutcome::NotConverted) << "exit status 1: the scores may be beside";
    const std::string told = NamedBeside();
    if (std::find(before.begin(), before.end(), told) == before.end()) {
      ADD_FAILURE() << "no such file beside the name: '" << told << "'";
      return true;
    }
    const std::string copy = GetFile(told);
    EXPECT_TRUE(nameWhole || copy == OldScores() || copy == NewScores())
        << "the scores are whole under the name or in the file named";
    EXPECT_EQ(device.Tones.size(), 1u) << "the operator is told";
    EXPECT_EQ(testsupport::FolderContents(), held) << "the next run leaves everything as it is";
    return true;
  }

  console::TestDevice device;
  // The calls of the layer that the runs convert through: the system's unless a case puts others in.
  FileCalls Calls = SystemCalls();
  const scorefile::FileLayer Layer = windows::Layer(Calls);
};

// ENTER's conversion writes the new layout byte for byte and nothing else.
TEST_F(WindowsFileLayer, ConvertsToTheSameBytesAsEverywhere) {
  PutFile("scoredat.tlv", OldScores());
  UpgradeScoreFile(Layer);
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
    UpgradeScoreFile(Layer);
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
  if (Entries().size() != 2)
    GTEST_SKIP() << "this folder matches names without regard to case: one file only";
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
  EXPECT_EQ(GetFile("SCOREDAT.TLV"), "other\r\n");
}

// No file under the name: the cannot-open message, and nothing is created. A folder under it is
// there but no file: told with the reason, and left as it is.
TEST_F(WindowsFileLayer, NoFileOrAFolderUnderTheName) {
  UpgradeScoreFile(Layer);
  ExpectMessage(CannotOpen, Red);
  EXPECT_TRUE(Entries().empty()) << "nothing is created";

  Restart();
  fs::create_directory("scoredat.tlv");
  PutFile("scoredat.tlv/inside", "x");
  UpgradeScoreFile(Layer);
  ExpectMessage("Cannot read SCOREDAT.TLV: Is a directory.  The file has been left as it is.", Red);
  EXPECT_TRUE(fs::is_directory("scoredat.tlv"));
  EXPECT_EQ(GetFile("scoredat.tlv/inside"), "x");
}

// The system's words for an error, as a reason: the message's own text, no full stop or line end
// after it, and the number where the system has no words.
TEST_F(WindowsFileLayer, ReasonsAreTheSystemsWords) {
  for (DWORD error :
       {static_cast<DWORD>(ERROR_ACCESS_DENIED), static_cast<DWORD>(ERROR_SHARING_VIOLATION)}) {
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

// Which of the system's texts a reason shows: the UI language's where the PC can show it whole,
// else the English one, else the number; a text with a letter or two the PC lacks beats the number.
TEST(WindowsReasonText, TheFirstTextThePCShowsWins) {
  struct Case {
    const char* What;
    std::wstring Own, English;
    std::string Expected;
  };
  const Case cases[] = {
      {"English UI", L"Access is denied", L"Access is denied", "Access is denied"},
      {"German: every letter has a PC glyph", L"Zugriff verweigert", L"Access is denied",
       "Zugriff verweigert"},
      {"French with accents the PC has", L"Acc\u00e8s refus\u00e9", L"Access is denied",
       "Acc\x8As refus\x82"},
      {"Russian: no Cyrillic on the PC",
       L"\u041e\u0442\u043a\u0430\u0437\u0430\u043d\u043e \u0432 "
       L"\u0434\u043e\u0441\u0442\u0443\u043f\u0435",
       L"Access is denied", "Access is denied"},
      {"Japanese", L"\u30a2\u30af\u30bb\u30b9\u304c\u62d2\u5426\u3055\u308c\u307e\u3057\u305f",
       L"Access is denied", "Access is denied"},
      {"a character outside the BMP", L"Denied \U0001F600", L"Access is denied",
       "Access is denied"},
      {"Russian with no English text on the system",
       L"\u041e\u0442\u043a\u0430\u0437\u0430\u043d\u043e", L"", "Error 5"},
      {"Polish with one letter the PC lacks and no English", L"Odmowa dost\u0119pu do pliku", L"",
       "Odmowa dost?pu do pliku"},
      {"no text at all", L"", L"", "Error 5"},
      {"only the English text", L"", L"Access is denied", "Access is denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ReasonOfTexts({c.Own, c.English}, ERROR_ACCESS_DENIED), c.Expected);
  }
}

// A UI language whose letters the PC lacks: the reason is the English text. Where wine holds no
// text in that language, the system falls back to English by itself and there is nothing to see.
TEST(WindowsReasonText, ACyrillicUILanguageGivesTheEnglishText) {
  const LANGID was = GetThreadUILanguage();
  SetThreadUILanguage(MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA));
  std::array<wchar_t, 512> words{};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, ERROR_ACCESS_DENIED, 0, words.data(),
                                      static_cast<DWORD>(words.size()), nullptr);
  const bool cyrillic = std::any_of(words.begin(), words.begin() + length,
                                    [](wchar_t c) { return c >= 0x0400 && c <= 0x04FF; });
  FailureReason reason;
  ReasonFromError(reason, ERROR_ACCESS_DENIED);
  SetThreadUILanguage(was);
  if (!cyrillic) GTEST_SKIP() << "this system has no Russian text for the error";
  const std::string_view text = View(reason);
  EXPECT_EQ(text.find('?'), std::string_view::npos) << text;
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.rfind("Error ", 0), 0u) << "the words, not the number: " << text;
}

// A read-only file is not written, and stays read-only.
TEST_F(WindowsFileLayer, ReadOnlyFileIsKeptAndTold) {
  PutFile("scoredat.tlv", OldScores());
  ASSERT_TRUE(SetFileAttributesW(L"scoredat.tlv", FILE_ATTRIBUTE_READONLY));
  UpgradeScoreFile(Layer);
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
    const HANDLE game = CreateFileW(L"scoredat.tlv", GENERIC_READ | GENERIC_WRITE, c.Share, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(game, INVALID_HANDLE_VALUE);
    const ULONGLONG before = GetTickCount64();
    UpgradeScoreFile(Layer);
    EXPECT_LT(GetTickCount64() - before, 2000u) << "nothing waits on a file another program holds";
    CloseHandle(game);
    ExpectMessage(c.Message, Red);
    EXPECT_EQ(GetFile("scoredat.tlv"), OldScores());
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  }
}

// A failure at any one file call of the whole conversion: the file is the old one (and the
// operator is told) or the new one (and nothing is shown). Nothing else is left in the folder,
// but for the old file's copy where only its removal after the replace fails: the operator is
// told of it by name.
TEST_F(WindowsFileLayer, AFailureAtEachFileCallLeavesOldOrNewAndNothingBeside) {
  PutFile("scoredat.tlv", OldScores());
  ConvertCounted();
  ASSERT_EQ(GetFile("scoredat.tlv"), NewScores());
  const std::vector<std::string> calls = Inject.Names;
  ASSERT_GE(calls.size(), 8u);
  ASSERT_EQ(calls.back(), "DeleteFile") << "the old file's copy goes last";
  for (int k = 1; k <= static_cast<int>(calls.size()); ++k) {
    const std::string& call = calls[static_cast<std::size_t>(k - 1)];
    SCOPED_TRACE("call " + std::to_string(k) + ": " + call);
    Restart();
    PutFile("scoredat.tlv", OldScores());
    Inject.FailAt = k;
    ConvertCounted();
    const std::string now = GetFile("scoredat.tlv");
    const std::vector<std::string> left = Entries();
    if (now == NewScores()) {
      if (k == static_cast<int>(calls.size())) {
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0].rfind(".scoredat.tlv.old-", 0), 0u) << left[0];
        EXPECT_EQ(GetFile(left[0]), OldScores());
        ExpectMessage("SCOREDAT.TLV has been converted, but the old scores are still in", Red);
        EXPECT_EQ(NamedBeside(), left[0]);
      } else {
        ExpectNothingShown();
        EXPECT_EQ(left, std::vector<std::string>{"scoredat.tlv"});
      }
    } else {
      EXPECT_EQ(now, OldScores());
      EXPECT_EQ(left, std::vector<std::string>{"scoredat.tlv"});
      EXPECT_EQ(device.Tones.size(), 1u) << "the operator is told";
    }
  }
}

// ReplaceFileW's documented answers, with a backup name given: where it has left both files as
// they were (1175, 1176, a refusal), the old one stays; where it has moved the old one to the
// backup name (1177), the new text goes into the empty name, or, where it cannot, the old file
// comes back; where neither moves, the scores are named and both files stay. A program that
// holds the file for a moment is waited for, a few times within a second. Where the file system
// cannot replace, the new file is renamed over the old one.
TEST_F(WindowsFileLayer, ReplaceFileAnswers) {
  enum Outcome { Old, New, Named };
  const struct {
    const char* Name;
    DWORD Error;
    int Failures;  // -1: every time
    bool MovesOld;
    bool MoveFails;
    Outcome Result;
  } cases[] = {
      {"1175: old file could not be removed", ERROR_UNABLE_TO_REMOVE_REPLACED, -1, false, false,
       Old},
      {"1176: new file could not be moved", ERROR_UNABLE_TO_MOVE_REPLACEMENT, -1, false, false,
       Old},
      {"1177: old file moved aside, new one not moved in", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, -1,
       true, false, New},
      {"1177, and no move works", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, -1, true, true, Named},
      {"sharing violation once", ERROR_SHARING_VIOLATION, 1, false, false, New},
      {"sharing violation every time", ERROR_SHARING_VIOLATION, -1, false, false, Old},
      {"access denied every time: renamed over", ERROR_ACCESS_DENIED, -1, false, false, New},
      {"access denied, and the rename fails", ERROR_ACCESS_DENIED, -1, false, true, Old},
      {"not supported: renamed over", ERROR_NOT_SUPPORTED, -1, false, false, New},
      {"invalid here: renamed over", ERROR_INVALID_PARAMETER, -1, false, false, New},
      {"not supported, and the rename fails", ERROR_NOT_SUPPORTED, -1, false, true, Old},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& entry : Entries()) fs::remove(entry);
    Restart();
    PutFile("scoredat.tlv", OldScores());
    Inject.ReplaceError = c.Error;
    Inject.ReplaceFailures = c.Failures;
    Inject.ReplaceMovesOld = c.MovesOld;
    Inject.MoveFails = c.MoveFails;
    ConvertCounted();
    const std::vector<std::string> left = Entries();
    if (c.Result == Named) {
      // The old file under the backup name, the new one under its own: both whole, both kept.
      ASSERT_EQ(left.size(), 2u);
      EXPECT_EQ(left[0].rfind(".scoredat.tlv.", 0), 0u);
      const std::string backup = left[0].rfind(".scoredat.tlv.old-", 0) == 0 ? left[0] : left[1];
      const std::string fresh = backup == left[0] ? left[1] : left[0];
      EXPECT_EQ(GetFile(backup), OldScores());
      EXPECT_EQ(GetFile(fresh), NewScores());
      ExpectMessage(Stranded, Red);
      EXPECT_EQ(console::RowText(console::View(), 2, 1, 80),
                StrandedThen(backup) + std::string(80 - StrandedThen(backup).size(), ' '));
      continue;
    }
    EXPECT_EQ(GetFile("scoredat.tlv"), c.Result == New ? NewScores() : OldScores());
    EXPECT_EQ(left, std::vector<std::string>{"scoredat.tlv"});
    if (c.Result == New) {
      ExpectNothingShown();
    } else {
      ExpectMessage(CannotWrite, Red);
    }
    if (c.Error == ERROR_SHARING_VIOLATION || c.Error == ERROR_ACCESS_DENIED) {
      EXPECT_EQ(Inject.ReplaceCalls, c.Failures < 0 ? ReplaceTries : c.Failures + 1);
      EXPECT_LE(Inject.Slept, 1000u) << "the tries end within about a second";
    } else if (c.Error != ERROR_NOT_SUPPORTED && c.Error != ERROR_INVALID_PARAMETER) {
      EXPECT_EQ(Inject.ReplaceCalls, 1) << "only a blocked replace is tried again";
    }
  }
}

// Another program makes a file under the name between the replace's two renames: the old scores
// stay under the backup name and the other file under the name, the operator is told to keep the
// one with the scores (a rename onto a name that is taken fails), and the run says the file must
// be looked at (exit status 3).
TEST_F(WindowsFileLayer, AnotherFileUnderTheNameBetweenTheRenamesIsTold) {
  PutFile("scoredat.tlv", OldScores());
  Inject.ReplaceError = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
  Inject.ReplaceMovesOld = true;
  Inject.OtherFileAfterMove = true;
  EXPECT_EQ(UpgradeScoreFile(windows::Layer(CountedCalls)), UpgradeOutcome::Incomplete);
  EXPECT_EQ(GetFile("scoredat.tlv"), "");
  const std::vector<std::string> left = Entries();
  ASSERT_EQ(left.size(), 3u);
  const std::string backup = left[0].rfind(".scoredat.tlv.old-", 0) == 0 ? left[0] : left[1];
  EXPECT_EQ(GetFile(backup), OldScores());
  ExpectMessage("Writing SCOREDAT.TLV failed part way, and another program has put a file under",
                Red);
  EXPECT_EQ(console::RowText(console::View(), 2, 1, 80),
            "its name.  The scores are now in " + backup + ".  Keep the file that" +
                std::string(80 - 54 - backup.size(), ' '));
  EXPECT_EQ(console::RowText(console::View(), 3, 1, 80),
            "holds the scores as SCOREDAT.TLV and remove the other before the game starts.   ");
}

// The old file opened for the replace is waited for too while another program blocks it, and
// given up after the same few tries.
TEST_F(WindowsFileLayer, ABlockedOpenIsTriedAFewTimes) {
  PutFile("scoredat.tlv", OldScores());
  const HANDLE game = CreateFileW(L"scoredat.tlv", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(game, INVALID_HANDLE_VALUE);
  ConvertCounted();
  CloseHandle(game);
  ExpectMessage(CannotWrite, Red);
  EXPECT_EQ(Inject.Sleeps, ReplaceTries - 1);
  EXPECT_LE(Inject.Slept, 1000u);
  EXPECT_EQ(GetFile("scoredat.tlv"), OldScores());
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
}

// A kill (or a power loss) at every file call of the conversion, and inside ReplaceFile between
// its two renames, then another program making a file under an empty name: the scores are never
// under a name that the next run does not tell.
TEST_F(WindowsFileLayer, AKillAtAnyPointLeavesTheScoresWhereTheNextRunFindsThem) {
  PutFile("scoredat.tlv", OldScores());
  ConvertCounted();
  const int total = static_cast<int>(Inject.Names.size());
  int named = 0;
  for (int k = 1; k <= total + 2; ++k) {
    const bool inReplace = k > total;
    SCOPED_TRACE(inReplace ? "inside ReplaceFile after rename " + std::to_string(k - total)
                           : "call " + std::to_string(k));
    for (const auto& entry : Entries()) fs::remove(entry);
    Restart();
    PutFile("scoredat.tlv", OldScores());
    if (inReplace) {
      Inject.KillInReplace = k - total;
    } else {
      Inject.KillAt = k;
    }
    ConvertCounted();
    if (CheckAfterKill("scoredat.tlv")) ++named;
  }
  EXPECT_GE(named, 1) << "a kill between ReplaceFile's renames empties the name";
}

// A file in another folder reached through a link: a Linux link, which wine shows through, made
// by ln (wine 8 makes no Windows links).
bool MakeLink(const std::string& target, const std::string& link) {
  std::wstring command = L"/bin/ln -s " + std::wstring(target.begin(), target.end()) + L" " +
                         std::wstring(link.begin(), link.end());
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &start, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // A Unix program's end cannot be waited for under wine: the link is looked for itself.
  for (int look = 0; look < 1000; ++look) {
    if (GetFileAttributesW(std::wstring(link.begin(), link.end()).c_str()) !=
        INVALID_FILE_ATTRIBUTES) {
      return true;
    }
    ::Sleep(5);
  }
  return false;
}

// A linked score file and a kill at every file call: the file the link leads to is renamed over
// in one step, so the link never leads nowhere, and a file left beside the target (in the other
// folder) is named by its full path.
TEST_F(WindowsFileLayer, ALinkedScoreFileAndAKillAtAnyPoint) {
  fs::create_directory("game");
  PutFile("game/real.tlv", OldScores());
  if (!MakeLink("game/real.tlv", "scoredat.tlv")) GTEST_SKIP() << "ln could not be run from wine";
  ConvertCounted();
  ASSERT_EQ(GetFile("game/real.tlv"), NewScores());
  EXPECT_EQ(Inject.ReplaceCalls, 0) << "renamed over in one step";
  const std::vector<std::string> calls = Inject.Names;
  const int total = static_cast<int>(calls.size());
  int named = 0;
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("call " + std::to_string(k) + ": " + calls[static_cast<std::size_t>(k - 1)]);
    for (const auto& entry : fs::directory_iterator("game")) fs::remove(entry.path());
    Restart();
    PutFile("game/real.tlv", OldScores());
    Inject.KillAt = k;
    ConvertCounted();
    const std::string now = GetFile("scoredat.tlv");
    EXPECT_TRUE(now == OldScores() || now == NewScores()) << "the link leads to a whole copy";
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator("game")) {
      if (entry.path().filename() != "real.tlv") beside.push_back(entry.path().filename().string());
    }
    Restart();
    const UpgradeOutcome outcome = UpgradeScoreFile(Layer);
    if (beside.empty()) {
      EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
      continue;
    }
    // What the operator sees: the other folder's file by its full path, and, unless it is this
    // very conversion beside the old file (then removed), nothing converted.
    ++named;
    std::string shown;
    for (int row = 1; row <= 4; ++row) shown += console::RowText(console::View(), row, 1, 80);
    EXPECT_NE(shown.find("game\\" + beside[0].substr(0, 10)), std::string::npos) << shown;
    if (outcome == UpgradeOutcome::Converted) {
      EXPECT_EQ(now, OldScores());
      EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
      EXPECT_FALSE(fs::exists("game/" + beside[0])) << "the copy of this conversion is removed";
      continue;
    }
    EXPECT_EQ(outcome, UpgradeOutcome::NotConverted);
    EXPECT_EQ(GetFile("scoredat.tlv"), now) << "nothing converted";
  }
  EXPECT_GE(named, 1) << "a kill after the temporary file was made leaves it beside the target";
  // The link goes first: the fixture's walk over the folder does not come back from it.
  DeleteFileW(L"scoredat.tlv");
}

// A scanner that opens each new file of ours without sharing as soon as it is closed, and holds
// it: the temporary file, which the replace cannot take, and the old file's copy, which cannot be
// removed after it. Each is told by name, and the next run names the copy and changes nothing.
HANDLE Scanner = INVALID_HANDLE_VALUE;
BOOL WINAPI ScannedClose(HANDLE file) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetFinalPathNameByHandleW(file, path, MAX_PATH, 0);
  const BOOL closed = CloseHandle(file);
  if (length > 0 && length < MAX_PATH &&
      std::wstring_view(path).find(L".scoredat.tlv.") != std::wstring_view::npos) {
    if (Scanner != INVALID_HANDLE_VALUE) CloseHandle(Scanner);
    Scanner = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  return closed;
}
// The copy of the old file, held by the scanner as the replace makes it.
BOOL WINAPI ScannedReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                           LPVOID exclude, LPVOID reserved) {
  if (Scanner != INVALID_HANDLE_VALUE) {
    CloseHandle(Scanner);
    Scanner = INVALID_HANDLE_VALUE;
  }
  const BOOL done = ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
  if (done) Scanner = CreateFileW(backup, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  return done;
}
void WINAPI NoSleep(DWORD) {}
void LetTheScannerGo() {
  if (Scanner != INVALID_HANDLE_VALUE) CloseHandle(Scanner);
  Scanner = INVALID_HANDLE_VALUE;
}

TEST_F(WindowsFileLayer, AScannerHoldingOurFilesIsToldOfByName) {
  // The temporary file held from its close on: the replace is refused, the old file stays, and
  // the copy of the new text cannot be removed.
  PutFile("scoredat.tlv", OldScores());
  Calls.CloseHandle = ScannedClose;
  Calls.Sleep = NoSleep;
  UpgradeScoreFile(Layer);
  const std::vector<std::string> held = Entries();
  LetTheScannerGo();
  EXPECT_EQ(GetFile("scoredat.tlv"), OldScores());
  ASSERT_EQ(held.size(), 2u);
  const std::string& temp = held[0];
  EXPECT_EQ(temp.rfind(".scoredat.tlv.", 0), 0u) << temp;
  ExpectMessage(CannotWrite, Red);
  EXPECT_EQ(console::RowText(console::View(), 2, 1, 80),
            "A copy of the new text is left in " + temp + ", which could not be" +
                std::string(80 - 54 - temp.size(), ' '));
  EXPECT_EQ(NamedBeside(), temp);

  // Once the scanner lets go, the next run finds this very conversion beside the old file: a
  // copy that is no longer needed, removed and said so, and the conversion goes on.
  Restart();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  EXPECT_EQ(console::RowText(console::View(), 1, 1, 66),
            "An earlier run was cut off after it had written this conversion to");
  EXPECT_EQ(NamedBeside(), temp);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
  PutFile("scoredat.tlv", OldScores());

  // The old file's copy held once the replace made it: converted, and the copy told.
  Restart();
  Calls.ReplaceFile = ScannedReplace;
  Calls.Sleep = NoSleep;
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  const std::vector<std::string> kept = Entries();
  LetTheScannerGo();
  EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
  ASSERT_EQ(kept.size(), 2u);
  const std::string& backup = kept[0];
  EXPECT_EQ(backup.rfind(".scoredat.tlv.old-", 0), 0u) << backup;
  EXPECT_EQ(GetFile(backup), OldScores());
  ExpectMessage("SCOREDAT.TLV has been converted, but the old scores are still in", Red);
  EXPECT_EQ(console::RowText(console::View(), 2, 1, 80),
            backup + ", which could not be removed; remove it before this" +
                std::string(80 - 51 - backup.size(), ' '));

  // The next run: the copy named beside the converted file, nothing touched, exit status 1.
  Restart();
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
  ExpectMessage("An earlier run was cut off and left the scores in " + backup + ",", Red);
  EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
  EXPECT_EQ(GetFile(backup), OldScores());
}

// The next run after a replace cut off between its renames: the old file moved aside is named
// before a new one, and nothing is touched, whether or not a file sits under the name.
TEST_F(WindowsFileLayer, TheNextRunNamesWhatAnEarlierRunLeft) {
  PutFile(".scoredat.tlv.k3m9x2", NewScores());
  PutFile(".scoredat.tlv.old-a1b2c3", OldScores());
  UpgradeScoreFile(Layer);
  ExpectMessage(LeftOver, Red);
  const std::string second = console::RowText(console::View(), 2, 1, 80);
  EXPECT_EQ(second.substr(0, LeftOverThen(".scoredat.tlv.old-a1b2c3").size()),
            LeftOverThen(".scoredat.tlv.old-a1b2c3"));
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{".scoredat.tlv.k3m9x2", ".scoredat.tlv.old-a1b2c3"}));
  EXPECT_EQ(GetFile(".scoredat.tlv.old-a1b2c3"), OldScores());

  // The game made a new file meanwhile: the old scores are still named, and nothing converted.
  Restart();
  PutFile("scoredat.tlv", "");
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
  ExpectMessage("An earlier run was cut off and left the scores in .scoredat.tlv.old-a1b2c3,", Red);
  EXPECT_EQ(console::RowText(console::View(), 2, 1, 80),
            "beside SCOREDAT.TLV.  Keep the file that holds the scores as SCOREDAT.TLV and   ");
  EXPECT_EQ(console::RowText(console::View(), 3, 1, 80),
            "remove the other, then run again.  Nothing has been converted."
            "                  ");
  EXPECT_EQ(GetFile("scoredat.tlv"), "");
  fs::remove("scoredat.tlv");

  Restart();
  fs::remove(".scoredat.tlv.old-a1b2c3");
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
  ExpectMessage("Cannot open SCOREDAT.TLV.  An earlier run left the new scores, perhaps", Red);
  EXPECT_EQ(console::RowText(console::View(), 2, 1, 80),
            "unfinished, in .scoredat.tlv.k3m9x2; check it, rename it to SCOREDAT.TLV and    ");
  EXPECT_EQ(GetFile(".scoredat.tlv.k3m9x2"), NewScores());

  // Beside a score file, a copy cut short is named too, and nothing converted: only the operator
  // can tell which file holds the scores. This very conversion is no longer needed: removed.
  Restart();
  PutFile("scoredat.tlv", OldScores());
  PutFile(".scoredat.tlv.k3m9x2", NewScores().substr(0, 40));
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::NotConverted);
  ExpectMessage("An earlier run was cut off and left the new scores, perhaps unfinished, in", Red);
  EXPECT_EQ(NamedBeside(), ".scoredat.tlv.k3m9x2");
  EXPECT_EQ(GetFile("scoredat.tlv"), OldScores());
  Restart();
  PutFile(".scoredat.tlv.k3m9x2", NewScores());
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());

  // A name that this program does not make is nobody's copy.
  Restart();
  PutFile("scoredat.tlv", OldScores());
  PutFile(".scoredat.tlv.notes", "mine");
  EXPECT_EQ(UpgradeScoreFile(Layer), UpgradeOutcome::Converted);
  EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
  ExpectNothingShown();
}

// Someone else writes or replaces the file after it was read and before the new one goes in (the
// game saving a score): their text stays, nothing is left beside it, and the operator is told.
TEST_F(WindowsFileLayer, AFileChangedMeanwhileIsLeftAsItNowIs) {
  const struct {
    const char* Name;
    void (*Change)();
  } cases[] = {
      {"written", [] { PutFile("scoredat.tlv", "Somebody\r\n9999\r\n1\r\n"); }},
      {"replaced",
       [] {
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
    ASSERT_TRUE(
        SetFileAttributesW(L"scoredat.tlv", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    if (moved) Inject.ReplaceError = ERROR_NOT_SUPPORTED;  // renamed over instead
    ConvertCounted();
    EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
    EXPECT_NE(GetFileAttributesW(L"scoredat.tlv") & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  }
}

// A file with other names (hard links) is rewritten in place, so that every name sees the new
// text; a write that fails before the first byte changes keeps it with the cannot-write message,
// one that stops after says the file needs a look.
int HardLinkWrites = 0;
BOOL WINAPI FailEveryWrite(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) {
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}
BOOL WINAPI WriteTenThenFail(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD wrote,
                             LPOVERLAPPED at) {
  if (++HardLinkWrites > 1) return FailEveryWrite(file, buffer, size, wrote, at);
  return WriteFile(file, buffer, std::min<DWORD>(size, 10), wrote, at);
}
BOOL WINAPI FailFlush(HANDLE) {
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

TEST_F(WindowsFileLayer, AHardLinkedFileIsRewrittenForEveryName) {
  PutFile("scoredat.tlv", OldScores());
  if (!CreateHardLinkW(L"second.tlv", L"scoredat.tlv", nullptr)) {
    GTEST_SKIP() << "this file system makes no hard links";
  }
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("scoredat.tlv"), NewScores());
  EXPECT_EQ(GetFile("second.tlv"), NewScores()) << "the other name sees the new text";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"scoredat.tlv", "second.tlv"}));
  ExpectNothingShown();

  const struct {
    const char* Name;
    void (*Inject)(FileCalls& calls);
    std::string_view Message;
    std::string After;
  } cases[] = {
      {"no write goes through", [](FileCalls& calls) { calls.WriteFile = FailEveryWrite; },
       CannotWrite, OldScores()},
      {"the write stops part way",
       [](FileCalls& calls) {
         HardLinkWrites = 0;
         calls.WriteFile = WriteTenThenFail;
       },
       Incomplete, NewScores().substr(0, 10) + OldScores().substr(10)},
      {"the flush fails", [](FileCalls& calls) { calls.FlushFileBuffers = FailFlush; }, Incomplete,
       NewScores()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Restart();
    PutFile("scoredat.tlv", OldScores());
    c.Inject(Calls);
    UpgradeScoreFile(Layer);
    EXPECT_EQ(GetFile("scoredat.tlv"), c.After);
    EXPECT_EQ(GetFile("second.tlv"), c.After);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"scoredat.tlv", "second.tlv"}));
    ExpectMessage(c.Message, Red);
  }
}

}  // namespace
}  // namespace windows
