// The command line: a table of argument lists and what each gives, the help and version texts,
// and entering the game's folder.
#include "flow/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace flow {
namespace {

namespace fs = std::filesystem;

const std::string Hint = "Try 'tolv_up --help' for more information.\n";

// A host as POSIX has it, and one as Windows has it: its own statuses, CR LF, "/?".
const CommandLineHost Posix{" 255    ended by Ctrl-C\n 128+N  ended by signal N\n", "\n", false,
                            nullptr, EnterThroughLibrary};
const CommandLineHost Slashed{" 129    ended by closing the console window\n", "\r\n", true};

struct ParseCase {
  const char* Name;
  std::vector<std::string_view> Args;
  CommandAction Action;
  bool HasFolder;
  std::string Folder;
  std::string Complaint;  // first line of a usage error, without "tolv_up: " and the line end
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.Name; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesTheActionFolderAndMessage) {
  const ParseCase& c = GetParam();
  const CommandLine line = ParseCommandLine(c.Args, Posix);
  EXPECT_EQ(line.Action, c.Action);
  EXPECT_EQ(line.HasFolder, c.HasFolder);
  EXPECT_EQ(line.Folder, c.Folder);
  switch (c.Action) {
    case CommandAction::Run:
      EXPECT_EQ(line.Message, "");
      break;
    case CommandAction::ShowHelp:
      EXPECT_EQ(line.Message.rfind("Usage: tolv_up [DIRECTORY]\n", 0), 0u) << line.Message;
      break;
    case CommandAction::ShowVersion:
      EXPECT_EQ(line.Message.rfind("tolv_up " TOLV_VERSION "\n", 0), 0u) << line.Message;
      break;
    case CommandAction::UsageError:
      EXPECT_EQ(line.Message, "tolv_up: " + c.Complaint + "\n" + Hint);
      break;
  }
}

using A = CommandAction;
INSTANTIATE_TEST_SUITE_P(
    // clang-format off
    CommandLine, ParseTable,
    ::testing::Values(
        ParseCase{"NoArguments", {}, A::Run, false, "", ""},
        ParseCase{"OneFolder", {"/srv/games/tolvane"}, A::Run, true, "/srv/games/tolvane", ""},
        ParseCase{"EmptyOperandIsAFolder", {""}, A::Run, true, "", ""},
        ParseCase{"DashAloneIsAFolder", {"-"}, A::Run, true, "-", ""},
        ParseCase{"Help", {"--help"}, A::ShowHelp, false, "", ""},
        ParseCase{"Version", {"--version"}, A::ShowVersion, false, "", ""},
        ParseCase{"HelpShortened", {"--he"}, A::ShowHelp, false, "", ""},
        ParseCase{"VersionShortened", {"--v"}, A::ShowVersion, false, "", ""},
        ParseCase{"FirstOfHelpAndVersionDecides", {"--help", "--version"}, A::ShowHelp, false, "", ""},
        ParseCase{"FirstOfVersionAndHelpDecides", {"--version", "--help"}, A::ShowVersion, false, "", ""},
        ParseCase{"HelpAfterAFolder", {"game", "--help"}, A::ShowHelp, false, "", ""},
        ParseCase{"HelpWinsOverExtraOperands", {"a", "b", "--help"}, A::ShowHelp, false, "", ""},
        ParseCase{"HelpBeforeAnUnknownOption", {"--help", "--bogus"}, A::ShowHelp, false, "", ""},
        ParseCase{"UnknownOptionBeforeHelp", {"--bogus", "--help"}, A::UsageError, false, "",
                  "unrecognized option '--bogus'"},
        ParseCase{"LongerThanAnOption", {"--helpme"}, A::UsageError, false, "", "unrecognized option '--helpme'"},
        ParseCase{"NoNameBeforeEquals", {"--="}, A::UsageError, false, "", "unrecognized option '--='"},
        ParseCase{"HelpWithAnArgument", {"--help=yes"}, A::UsageError, false, "",
                  "option '--help' doesn't allow an argument"},
        ParseCase{"ShortenedVersionWithAnArgument", {"--ver=1"}, A::UsageError, false, "",
                  "option '--version' doesn't allow an argument"},
        ParseCase{"ShortOptionH", {"-h"}, A::UsageError, false, "", "invalid option -- 'h'"},
        ParseCase{"ShortOptionsTogether", {"-xyz"}, A::UsageError, false, "", "invalid option -- 'x'"},
        ParseCase{"UnknownOptionAfterAFolder", {"game", "-v"}, A::UsageError, false, "", "invalid option -- 'v'"},
        ParseCase{"TwoFolders", {"a", "b"}, A::UsageError, false, "", "extra operand 'b'"},
        ParseCase{"ThreeFoldersNameTheSecond", {"a", "b", "c"}, A::UsageError, false, "", "extra operand 'b'"},
        ParseCase{"DoubleDashThenHelpIsAFolder", {"--", "--help"}, A::Run, true, "--help", ""},
        ParseCase{"DoubleDashThenDashName", {"--", "-x"}, A::Run, true, "-x", ""},
        ParseCase{"SecondDoubleDashIsAFolder", {"--", "--"}, A::Run, true, "--", ""},
        ParseCase{"DoubleDashAlone", {"--"}, A::Run, false, "", ""},
        ParseCase{"FolderThenDoubleDash", {"game", "--"}, A::Run, true, "game", ""},
        ParseCase{"TwoFoldersAroundDoubleDash", {"a", "--", "b"}, A::UsageError, false, "", "extra operand 'b'"},
        ParseCase{"TwoFoldersAfterDoubleDash", {"--", "a", "b"}, A::UsageError, false, "", "extra operand 'b'"}),
    // clang-format on
    [](const ::testing::TestParamInfo<ParseCase>& test) { return std::string(test.param.Name); });

// "/?" is --help where the host takes it so, wherever an option may stand: not after "--", where
// it is the folder's name, nor on a host that does not.
TEST(CommandLine, SlashQuestionIsHelpOnlyWhereAnOptionMayStand) {
  struct Case {
    std::vector<std::string_view> Args;
    const CommandLineHost* Host;
    CommandAction Action;
    std::string Folder;
  };
  const Case cases[] = {
      {{"/?"}, &Slashed, CommandAction::ShowHelp, ""},
      {{"game", "/?"}, &Slashed, CommandAction::ShowHelp, ""},
      {{"/?", "--bogus"}, &Slashed, CommandAction::ShowHelp, ""},
      {{"--", "/?"}, &Slashed, CommandAction::Run, "/?"},
      {{"--", "--", "/?"}, &Slashed, CommandAction::UsageError, ""},
      {{"/?"}, &Posix, CommandAction::Run, "/?"},
      {{"/??"}, &Slashed, CommandAction::Run, "/??"},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string_view arg : c.Args) args += " " + std::string(arg);
    SCOPED_TRACE(args);
    const CommandLine line = ParseCommandLine(c.Args, *c.Host);
    EXPECT_EQ(line.Action, c.Action) << line.Message;
    EXPECT_EQ(line.Folder, c.Folder);
    if (c.Action == CommandAction::ShowHelp) {
      EXPECT_EQ(line.Message.rfind("Usage: tolv_up [DIRECTORY]\n", 0), 0u);
      EXPECT_NE(line.Message.find(c.Host->EndedStatuses), std::string::npos);
    }
  }
}

// What AnswerCommandLine hands the host's writer, and where.
std::vector<std::pair<bool, std::string>> Written;
bool Record(bool toError, std::string_view text, std::string&) {
  Written.emplace_back(toError, std::string(text));
  return true;
}
bool Refuse(bool toError, std::string_view text, std::string&) {
  Written.emplace_back(toError, std::string(text));
  return toError;
}
bool RefuseSayingWhy(bool toError, std::string_view text, std::string& why) {
  if (!toError) why = "No space left on device";
  return Refuse(toError, text, why);
}

// Every line of every answer ends as the host's lines do: each LF of the text becomes CR LF on a
// host with CR LF, and no line end is doubled.
TEST(CommandLine, AnswersEndTheirLinesAsTheHostDoes) {
  CommandLineHost host = Slashed;
  host.Write = Record;
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{"--help"}, {"--version"}, {"--bogus"}}) {
    Written.clear();
    const CommandLine line = ParseCommandLine(args, host);
    const int status = AnswerCommandLine(line, host);
    ASSERT_EQ(Written.size(), 1u) << args[0];
    const std::string& text = Written[0].second;
    EXPECT_EQ(Written[0].first, line.Action == CommandAction::UsageError) << args[0];
    EXPECT_EQ(status, line.Action == CommandAction::UsageError ? UsageExitStatus : 0);
    std::string back;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\n') {
        EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << args[0] << ": a bare LF at " << at;
      } else if (text[at] == '\r') {
        EXPECT_TRUE(at + 1 < text.size() && text[at + 1] == '\n') << args[0] << ": a CR alone";
        continue;
      }
      back += text[at];
    }
    EXPECT_EQ(back, line.Message) << "the text itself is unchanged";
  }
  // A help that could not be written: the complaint on standard error, in the host's line end,
  // with the system's words where the host's writer gives them.
  for (const bool saysWhy : {false, true}) {
    host.Write = saysWhy ? RefuseSayingWhy : Refuse;
    Written.clear();
    EXPECT_EQ(AnswerCommandLine(ParseCommandLine({"--help"}, host), host), WriteErrorExitStatus);
    ASSERT_EQ(Written.size(), 2u);
    EXPECT_EQ(Written[1], std::make_pair(true, std::string(saysWhy ? "tolv_up: write error: No "
                                                                     "space left on device\r\n"
                                                                   : "tolv_up: write error\r\n")));
  }
}

// Names as messages quote them: as typed while every character is printable, else in the shell's
// quoting with each byte that is not escaped, so that the text holds no control byte.
TEST(QuoteName, PrintableNamesAsTypedOthersEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"game", "'game'"},
      {"", "''"},
      {"two words/and\\back", "'two words/and\\back'"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB2",
       "'caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB2'"},  // UTF-8 text
      {"x\033[31mRED", "'x'$'\\033''[31mRED'"},
      {"a\nb\tc\rd", "'a'$'\\n''b'$'\\t''c'$'\\r''d'"},
      {"\033\001", "$'\\033\\001'"},
      {"end\x7F", "'end'$'\\177'"},
      {"bad\xFF\xC3", "'bad'$'\\377\\303'"},    // no UTF-8, and a sequence cut short
      {"c1\xC2\x9B", "'c1'$'\\302\\233'"},      // a C1 control in UTF-8
      {"over\xC0\xAF", "'over'$'\\300\\257'"},  // an overlong form
      {"it's\a", "'it'$'\\'''s'$'\\a'"},        // a quote among escapes
  };
  for (const auto& [name, quoted] : cases) {
    EXPECT_EQ(QuoteName(name), quoted) << name;
    for (const char c : QuoteName(name)) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << quoted;
  }
}

// The help fits a terminal that wraps at 80 columns (79 and the cursor) and names every option
// and every exit status, the host's own last.
TEST(CommandLineTexts, HelpFitsSeventyNineColumnsAndNamesItsOptions) {
  const std::string help = ParseCommandLine({"--help"}, Posix).Message;
  std::istringstream lines(help);
  for (std::string row; std::getline(lines, row);) EXPECT_LE(row.size(), 79u) << row;
  for (const char* needle : {"--help", "--version", "abort:", "Ctrl-C", "\n 0 ", "\n 1 ", "\n 2 ",
                             "\n 3 ", "\n 255 ", "\n 128+N "}) {
    EXPECT_NE(help.find(needle), std::string::npos) << needle;
  }
  ASSERT_GE(help.size(), Posix.EndedStatuses.size());
  EXPECT_EQ(help.substr(help.size() - Posix.EndedStatuses.size()), Posix.EndedStatuses);
  EXPECT_EQ(ParseCommandLine({"--help"}, Slashed).Message.find("128+N"), std::string::npos);
}

// A host with a help of its own (DOS's) shows it for --help, its shortenings and "/?" alike, in
// place of the shared one; the version and the usage errors stay the shared ones.
TEST(CommandLineTexts, AHostsOwnHelpReplacesTheSharedOne) {
  CommandLineHost own = Slashed;
  own.Help = "OWN [[drive:]path]\n  /?  Shows this help.\n";
  const std::vector<std::vector<std::string_view>> asked = {{"--help"}, {"/?"}, {"game", "--he"}};
  for (const std::vector<std::string_view>& args : asked) {
    const CommandLine line = ParseCommandLine(args, own);
    EXPECT_EQ(line.Action, CommandAction::ShowHelp) << args[0];
    EXPECT_EQ(line.Message, own.Help) << args[0];
  }
  EXPECT_EQ(ParseCommandLine({"--version"}, own).Message,
            ParseCommandLine({"--version"}, Posix).Message);
  EXPECT_EQ(ParseCommandLine({"-x"}, own).Message, ParseCommandLine({"-x"}, Posix).Message);
}

// The version is the program's name and version, a line of copyright, the licence and the
// warranty, each line within 80 columns, and nothing more.
TEST(CommandLineTexts, VersionIsNameVersionCopyrightAndLicence) {
  const std::string version = ParseCommandLine({"--version"}, Posix).Message;
  std::istringstream lines(version);
  std::vector<std::string> rows;
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 5u) << version;
  EXPECT_EQ(rows[0], "tolv_up " TOLV_VERSION);
  EXPECT_EQ(rows[1].rfind("Copyright (C) ", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("License Expat: ", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3], "This is free software: you are free to change and redistribute it.");
  EXPECT_EQ(rows[4], "There is NO WARRANTY, to the extent permitted by law.");
  for (const std::string& row : rows) EXPECT_LE(row.size(), 80u) << row;
  EXPECT_EQ(version.back(), '\n');
}

// Each case starts in a scratch folder holding a folder "game" and a file "plain", and goes back
// to where the test process began.
class EnterFolderTest : public testsupport::InScratchFolder {
 protected:
  EnterFolderTest() : InScratchFolder("tolv_cmdline_") {}
  void SetUp() override {
    InScratchFolder::SetUp();
    if (HasFatalFailure()) return;
    Dir = fs::canonical(Dir);  // what current_path() gives back
    fs::create_directory(Dir / "game");
    std::ofstream(Dir / "plain") << "x";
  }

  // Parses the arguments and enters the folder, as main does.
  CommandLine Enter(const std::vector<std::string_view>& args,
                    const CommandLineHost& host = Posix) {
    CommandLine line = ParseCommandLine(args, host);
    EnterFolder(line, host);
    return line;
  }
};

// The folders a host's own way of entering was asked for, and its answer: the system's words.
std::vector<std::string> Asked;
bool RefuseFolder(const std::string& folder, std::string& why) {
  Asked.push_back(folder);
  why = "Invalid drive";
  return false;
}

// A host's own way into a folder (DOS's, with its drives) is the one asked, empty names included,
// and its words are the reason told.
TEST_F(EnterFolderTest, TheHostsOwnWayIsAskedAndItsWordsTold) {
  CommandLineHost host = Slashed;
  host.EnterFolder = RefuseFolder;
  Asked.clear();
  for (const std::string_view folder : {"Q:\\GAME", ""}) {
    const CommandLine line = Enter({folder}, host);
    EXPECT_EQ(line.Action, CommandAction::UsageError);
    EXPECT_EQ(line.Message, "tolv_up: cannot enter '" + std::string(folder) + "': Invalid drive\n");
  }
  Enter({"--version", "game"}, host);
  EXPECT_EQ(Asked, (std::vector<std::string>{"Q:\\GAME", ""})) << "asked only for a run";
  EXPECT_EQ(fs::current_path(), Dir);
}

TEST_F(EnterFolderTest, AFolderBecomesTheCurrentFolder) {
  const CommandLine line = Enter({"game"});
  EXPECT_EQ(line.Action, CommandAction::Run);
  EXPECT_EQ(fs::current_path(), Dir / "game");
}

TEST_F(EnterFolderTest, NoOperandOrAnEndingOptionLeavesTheFolder) {
  for (const std::vector<std::string_view>& args : {std::vector<std::string_view>{},
                                                    {"game", "--help"},
                                                    {"game", "--bogus"},
                                                    {"game", "other"}}) {
    Enter(args);
    EXPECT_EQ(fs::current_path(), Dir);
  }
}

struct EnterCase {
  const char* Name;
  std::string Folder;
  std::string Reason;
};

std::ostream& operator<<(std::ostream& out, const EnterCase& c) { return out << c.Name; }

class EnterFolderFails : public EnterFolderTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterFolderFails, IsAUsageErrorNamingTheFolder) {
  const EnterCase& c = GetParam();
  const CommandLine line = Enter({c.Folder});
  EXPECT_EQ(line.Action, CommandAction::UsageError);
  EXPECT_EQ(line.Message, "tolv_up: cannot enter '" + c.Folder + "': " + c.Reason + "\n");
  EXPECT_EQ(fs::current_path(), Dir);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, EnterFolderFails,
    ::testing::Values(EnterCase{"Missing", "missing", "No such file or directory"},
                      EnterCase{"MissingInside", "game/missing", "No such file or directory"},
                      EnterCase{"Empty", "", "No such file or directory"},
                      EnterCase{"AFile", "plain", "Not a directory"},
                      EnterCase{"BelowAFile", "plain/game", "Not a directory"}),
    [](const ::testing::TestParamInfo<EnterCase>& test) { return std::string(test.param.Name); });

}  // namespace
}  // namespace flow
