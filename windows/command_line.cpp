// Windows' UTF-16 command line read as UTF-8, and text written to a console in UTF-16.
#include "windows/command_line.h"

#include <windows.h>

#include "windows/platform.h"

namespace windows {

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// The arguments arrive in UTF-16, whatever the ANSI code page: none is lost to a '?'.
std::vector<std::string> Utf8Arguments(int argc, const wchar_t* const* argv) {
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) {
    args.push_back(Utf8FromWide(argv[k]));
  }
  return args;
}

// A console takes UTF-16 and shows it as it is; bytes to a console would be read in its code page.
bool WriteStandard(bool toError, std::string_view text, std::string&) {
  const HANDLE handle = GetStdHandle(toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide = WideFromUtf8(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD wrote = 0;
      const DWORD chunk = static_cast<DWORD>(rest.size() < 8192 ? rest.size() : 8192);
      if (!WriteConsoleW(handle, rest.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
      rest.remove_prefix(wrote);
    }
    return true;
  }
  return WriteAllTo(handle, text);
}

}  // namespace windows
