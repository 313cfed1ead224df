// The command line: parsing the options and the operand, entering the game's folder, and the
// texts of --help, --version and the usage errors.
#include "flow/command_line.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "console/outside_text.h"
#include "flow/version.h"

namespace flow {

namespace {

// The help, in two parts around the statuses of runs ended from outside, which each system has
// its own of (CommandLineHost). Every line within 79 columns, for a terminal that wraps at 80.
constexpr std::string_view HelpText =
    "Usage: tolv_up [DIRECTORY]\n"
    "Convert the TOLVANE score file scoredat.tlv in DIRECTORY (by default the\n"
    "current directory) to the layout of the new release, after asking for\n"
    "confirmation.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "At the prompt 'abort:', Enter alone converts and any typed text aborts.\n"
    "Backspace or Ctrl-S erases a character, Escape or Ctrl-A the whole line;\n"
    "Ctrl-D and Ctrl-F bring back one or all erased characters;\n"
    "Ctrl-C ends the program at once; nothing is converted unless the new file\n"
    "was already in place.\n"
    "\n"
    "Exit status:\n"
    " 0      converted, aborted, no score file there, or already converted\n"
    " 1      the score file was kept: it could not be read or written, or it\n"
    "        changed meanwhile, or an earlier run left a file beside it that\n"
    "        may hold the scores (named on the screen); or this text could not\n"
    "        be written\n"
    " 2      a usage error, or DIRECTORY cannot be entered\n"
    " 3      writing the score file failed part way: check it\n";

constexpr std::string_view VersionText =
    "tolv_up " TOLV_UP_VERSION
    "\n"
    "Copyright (C) 2026 the TOLVANE project.\n"
    "License Expat: the MIT License <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr std::string_view HelpHint = "Try 'tolv_up --help' for more information.\n";

// The long options; each may be typed as any prefix of its name, as with getopt_long. Their names
// differ in the first letter, so that no prefix names two.
struct LongOption {
  std::string_view Name;
  CommandAction Action;
};
constexpr std::array<LongOption, 2> LongOptions{{
    {"help", CommandAction::ShowHelp},
    {"version", CommandAction::ShowVersion},
}};

// The length of the printable character that starts at `at`: 1 for a byte from 20h to 7Eh, 2 to 4
// for a whole UTF-8 sequence of a character that is no control; 0 for anything else.
std::size_t PrintableLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead >= 0x20 && lead <= 0x7E) return 1;
  // U+0080 to U+009F are the C1 controls.
  const console::Utf8Char c =
      console::Utf8Front(reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at);
  return c.Length > 1 && c.Code >= 0xA0 ? c.Length : 0;
}

// One byte as the shell writes it inside $'...'.
std::string EscapedByte(unsigned char byte) {
  constexpr std::string_view Letters = "abtnvfr";  // 07h to 0Dh
  if (byte >= 0x07 && byte <= 0x0D) return std::string{'\\', Letters[byte - 0x07]};
  if (byte == '\'') return "\\'";
  const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                        static_cast<char>('0' + ((byte >> 3) & 7)),
                        static_cast<char>('0' + (byte & 7)), '\0'};
  return octal;
}

// A usage error with the hint to --help below the complaint.
CommandLine UsageError(const std::string& complaint) {
  CommandLine line;
  line.Action = CommandAction::UsageError;
  line.Message = "tolv_up: " + complaint + "\n" + std::string(HelpHint);
  return line;
}

// The result of one argument that begins with "--" and is not "--" itself: the option it names,
// or the error it is. Kept apart from the scan so that the scan reads as getopt's loop.
CommandLine ReadLongOption(std::string_view arg, const CommandLineHost& host) {
  const std::string_view body = arg.substr(2);
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  const LongOption* found = nullptr;
  if (!name.empty()) {
    for (const LongOption& option : LongOptions) {
      if (option.Name.substr(0, name.size()) == name) found = &option;
    }
  }
  if (found == nullptr) return UsageError("unrecognized option " + QuoteName(arg));
  if (equals != std::string_view::npos) {
    return UsageError("option '--" + std::string(found->Name) + "' doesn't allow an argument");
  }
  CommandLine line;
  line.Action = found->Action;
  if (found->Action == CommandAction::ShowVersion) {
    line.Message = VersionText;
  } else if (!host.Help.empty()) {
    line.Message = host.Help;
  } else {
    line.Message = std::string(HelpText) + std::string(host.EndedStatuses);
  }
  return line;
}

// The reason text of a failed change of folder, without the line end that some systems give.
std::string Reason(const std::error_code& error) {
  std::string text = error.message();
  while (!text.empty() && std::string_view("\r\n .").find(text.back()) != std::string_view::npos)
    text.pop_back();
  return text;
}

// A file where a folder should be, at the end of `folder` or on the way to it: POSIX says so
// itself; Windows says the name is invalid or not there. The same reason on every system.
bool FileOnTheWay(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const std::filesystem::path& part : folder) {
    prefix /= part;
    std::error_code failed;
    const std::filesystem::file_status status = std::filesystem::status(prefix, failed);
    if (!std::filesystem::exists(status)) return false;
    if (!std::filesystem::is_directory(status)) return true;
  }
  return false;
}

// The operand as a path. Where the system's names are UTF-16 the entry hands the command line
// over as UTF-8, which a path made from plain bytes would read in the ANSI code page; a path made
// from UTF-8 is converted there, and elsewhere (POSIX) keeps its bytes as they are, whatever they
// are, so the one form serves every system.
std::filesystem::path OperandPath(const std::string& operand) {
  return std::filesystem::path(std::u8string(operand.begin(), operand.end()));
}

// `text` with every LF written as `lineEnd`.
std::string WithLineEnds(std::string_view text, std::string_view lineEnd) {
  if (lineEnd == "\n") return std::string(text);
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += lineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string QuoteName(std::string_view name) {
  bool printable = true;
  for (std::size_t i = 0, n; printable && i < name.size(); i += n)
    printable = (n = PrintableLength(name, i)) != 0;
  if (printable) {
    // Built by appending: GCC 12 at -O3 takes "'" + std::string(...) for an overlapping copy
    // (-Wrestrict), a false alarm that would fail a Release build with warnings as errors.
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '\'';
    quoted += name;
    quoted += '\'';
    return quoted;
  }
  // Runs of printable characters in '...', the other bytes (and quotes) in $'...'.
  std::string quoted;
  enum class Run { None, Plain, Escaped } run = Run::None;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = PrintableLength(name, i);
    const Run next = length != 0 && name[i] != '\'' ? Run::Plain : Run::Escaped;
    if (next != run) {
      if (run != Run::None) quoted += '\'';
      quoted += next == Run::Plain ? "'" : "$'";
      run = next;
    }
    if (next == Run::Plain) {
      quoted.append(name.substr(i, length));
      i += length;
    } else {
      quoted += EscapedByte(static_cast<unsigned char>(name[i++]));
    }
  }
  return quoted + "'";
}

// Reads the arguments left to right like getopt_long with permutation: options anywhere before
// "--" count, and the first one that ends the program decides; the operands are counted after.
CommandLine ParseCommandLine(const std::vector<std::string_view>& args,
                             const CommandLineHost& host) {
  std::vector<std::string_view> operands;
  bool optionsEnded = false;
  for (const std::string_view arg : args) {
    if (!optionsEnded && host.SlashQuestionIsHelp && arg == "/?") {
      return ReadLongOption("--help", host);
    } else if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);  // "-" alone is an operand, as it is for getopt
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg[1] == '-') {
      CommandLine line = ReadLongOption(arg, host);
      if (line.Action != CommandAction::Run) return line;
    } else {
      // No short options exist, so the first letter after the dash is the invalid one.
      return UsageError("invalid option -- " + QuoteName(arg.substr(1, 1)));
    }
  }
  if (operands.size() > 1) return UsageError("extra operand " + QuoteName(operands[1]));
  CommandLine line;
  if (!operands.empty()) {
    line.HasFolder = true;
    line.Folder = std::string(operands[0]);
  }
  return line;
}

// Kept apart from EnterFolder, so that a build whose hosts enter folders their own way (DOS, with
// no file system library) links none of it.
bool EnterThroughLibrary(const std::string& operand, std::string& why) {
  std::error_code error;
  if (operand.empty()) {
    // An empty name names no folder; refused here alike on every such system, not left to each.
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  } else {
    const std::filesystem::path folder = OperandPath(operand);
    std::filesystem::current_path(folder, error);
    if (error && FileOnTheWay(folder)) {
      error = std::make_error_code(std::errc::not_a_directory);
    }
  }
  if (error) why = Reason(error);
  return !error;
}

// The change of folder happens here, before any device is opened, so that a folder that cannot
// be entered ends the program with nothing shown and the current folder's files untouched.
void EnterFolder(CommandLine& line, const CommandLineHost& host) {
  if (line.Action != CommandAction::Run || !line.HasFolder) return;
  std::string why;
  if (host.EnterFolder(line.Folder, why)) return;
  line.Action = CommandAction::UsageError;
  line.Message = "tolv_up: cannot enter " + QuoteName(line.Folder) + ": " + why + "\n";
}

// main's arguments as views, parsed, and the folder entered.
CommandLine ReadCommandLine(int argc, const char* const* argv, const CommandLineHost& host) {
  std::vector<std::string_view> args;
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
  CommandLine line = ParseCommandLine(args, host);
  EnterFolder(line, host);
  return line;
}

// Help and version go to standard output, errors to standard error. Help or version text that
// could not be written (a full disk) is a failure, so that a script sees it was not delivered.
int AnswerCommandLine(const CommandLine& line, const CommandLineHost& host) {
  const std::string message = WithLineEnds(line.Message, host.LineEnd);
  std::string why;
  if (line.Action == CommandAction::UsageError) {
    host.Write(true, message, why);
    return UsageExitStatus;
  }
  if (host.Write(false, message, why)) return 0;
  const std::string complaint = "tolv_up: write error" + (why.empty() ? "" : ": " + why) + "\n";
  host.Write(true, WithLineEnds(complaint, host.LineEnd), why);
  return WriteErrorExitStatus;
}

}  // namespace flow
