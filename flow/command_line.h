// The command line: options in the GNU manner, the game's folder, and what the program answers
// before any device is opened.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace flow {

// What the program does after reading its command line.
enum class CommandAction {
  Run,          // the upgrade run, in Folder when one was given
  ShowHelp,     // Message on standard output, exit status 0
  ShowVersion,  // Message on standard output, exit status 0
  UsageError,   // Message on standard error, exit status 2
};

// The outcome of reading the command line.
struct CommandLine {
  CommandAction Action = CommandAction::Run;
  bool HasFolder = false;  // an operand was given (it may be the empty string)
  std::string Folder;      // the operand as typed
  std::string Message;     // the whole text to print, line ends included; empty for Run
};

// What the command line and its answers differ in from one system to another; each platform's
// entry (app/main_<platform>.cpp) gives its own.
struct CommandLineHost {
  // The lines of the shared help's exit statuses for runs that something from outside ended
  // (after the statuses every system shares), each ending in LF.
  std::string_view EndedStatuses;
  // What a line of text written to standard output or error ends in, as the text reaches Write:
  // LF, or CR LF where text files have CR LF (and the writer does not make them itself).
  std::string_view LineEnd = "\n";
  // "/?" is --help wherever an option may stand, as the system's own programs take it.
  bool SlashQuestionIsHelp = false;
  // Writes text to standard output (or error): true when it went out whole; else `why` may hold
  // the system's words for the failure (left empty where it has none to give). Every host that
  // answers a command line has one.
  bool (*Write)(bool toError, std::string_view text, std::string& why) = nullptr;
  // Makes `folder`, the operand as typed, the current folder: true when it did; else `why` holds
  // the system's words for the failure. Every host that runs has one (EnterThroughLibrary where
  // the standard library knows the system's folders).
  bool (*EnterFolder)(const std::string& folder, std::string& why) = nullptr;
  // Gives back what EnterFolder changed that the system keeps after the program ends (DOS's
  // current drive and its folder), on every way out. nullptr: the system keeps nothing of it.
  void (*GiveBack)() = nullptr;
  // The whole help of a system whose programs write theirs in a form of its own (DOS's
  // "TOLV_UP [[drive:]path]" and its switches), lines ending in LF; --help and "/?" both show
  // it. Empty: the shared help, in the GNU manner, with EndedStatuses.
  std::string_view Help = {};
};

// The exit status of a usage error or a folder that cannot be entered.
inline constexpr int UsageExitStatus = 2;
// The exit status when the help or version text cannot be written.
inline constexpr int WriteErrorExitStatus = 1;

// `name` in single quotes for a message, as typed. A name that holds bytes that are not printable
// (control bytes, bytes that are no UTF-8 text) is written in the shell's quoting instead, each
// such byte escaped in $'...' (x, Escape, [31m gives 'x'$'\033''[31m'), so that no message sends
// a control byte to the terminal and the name can still be pasted back into a shell.
std::string QuoteName(std::string_view name);

// Reads the arguments after the program's name without touching anything: the first of --help,
// --version or an unknown option decides; more than one operand is an error; "--" ends the
// options. Long options may be shortened to any unambiguous prefix, as getopt_long allows.
// Messages end their lines in LF; AnswerCommandLine writes them with the host's line end.
CommandLine ParseCommandLine(const std::vector<std::string_view>& args,
                             const CommandLineHost& host);

// The standard library's way into a folder, for the systems whose folders it knows (POSIX,
// Windows): a file where a folder should be is "Not a directory" on both, and an empty name names
// no folder ("No such file or directory").
bool EnterThroughLibrary(const std::string& folder, std::string& why);

// Changes to the folder of a Run that names one, the host's way. A folder that cannot be entered
// turns the result into a usage error that names it and says why; the current folder is then
// unchanged.
void EnterFolder(CommandLine& line, const CommandLineHost& host);

// Both steps over main's arguments (UTF-8 where the system's names are UTF-16), so that the
// entry stays a few lines.
CommandLine ReadCommandLine(int argc, const char* const* argv, const CommandLineHost& host);

// Prints the message of a command line that ends the program, with the host's line ends and
// through its way of writing text, and returns its exit status. Help or version text that did
// not go out whole is a write error (exit status 1), told on standard error with the system's
// words where the host has them.
int AnswerCommandLine(const CommandLine& line, const CommandLineHost& host);

}  // namespace flow
