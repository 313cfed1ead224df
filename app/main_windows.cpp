// The entry on Windows: the command line in UTF-16 (wmain, -municode) read as UTF-8, so that
// every folder name arrives whole; the answers in CR LF lines through the console's own calls,
// "/?" as --help, and the exit statuses that the console's control events give (no signals).
#include <string>
#include <vector>

#include "app/pick_file_layer.h"
#include "app/program.h"
#include "windows/command_line.h"

namespace app {
namespace {

constexpr flow::CommandLineHost Windows{
    " 255    ended by Ctrl-C or Ctrl-Break\n"
    " 129    ended by closing the console window\n"
    " 143    ended by logoff or shutdown\n",
    "\r\n",
    true,
    windows::WriteStandard,
};

}  // namespace
}  // namespace app

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::string> args = windows::Utf8Arguments(argc, argv);
  std::vector<const char*> pointers{"tolv_up"};
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  return app::RunProgram(static_cast<int>(pointers.size()), pointers.data(), app::Windows,
                         app::PickFileLayer());
}
