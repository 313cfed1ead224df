// The command line and the answers before any device opens, as Windows hands them over and
// shows them: arguments in UTF-16, text to a console in UTF-16, to pipes and files in UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace windows {

// wmain's arguments after the program's name, each in UTF-8 (the command line reads "/?" as
// --help where an option may stand).
std::vector<std::string> Utf8Arguments(int argc, const wchar_t* const* argv);

// Writes UTF-8 `text` whole to standard output (or standard error): through WriteConsoleW to a
// console, so that every character shows whatever the console's code page; as its bytes
// elsewhere (WriteAllTo). False when it did not go out whole; `why` is left as it is, as the
// answers tell no reason on Windows.
bool WriteStandard(bool toError, std::string_view text, std::string& why);

// UTF-8 and UTF-16 each way; characters that do not convert become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace windows
