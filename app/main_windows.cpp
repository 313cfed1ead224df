// The entry on Windows: the command line in UTF-16 (wmain, -municode) read as UTF-8, so that
// every folder name arrives whole; the answers in CR LF lines through the console's own calls,
// "/?" as --help, and the exit statuses that the console's control events give (no signals).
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
    flow::EnterThroughLibrary,
};

}  // namespace
}  // namespace app

int wmain(int argc, wchar_t** argv) {
  return app::RunProgram(windows::Utf8Arguments(argc, argv), app::Windows, app::PickFileLayer());
}
