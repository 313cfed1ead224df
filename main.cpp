// The program's entry: reads the command line, picks the device and the file layer for this run
// and hands over to the upgrade.
#include "app/pick_device.h"
#include "app/pick_file_layer.h"
#include "console/console.h"
#include "flow/command_line.h"
#include "flow/flow.h"

#ifdef _WIN32
#include <vector>

#include "windows/command_line.h"
#endif

namespace {

// Before any device is opened: --help, --version and usage errors show and touch nothing else.
int Run(int argc, const char* const* argv, bool (*write)(bool, std::string_view)) {
  const flow::CommandLine command = flow::ReadCommandLine(argc, argv);
  if (command.Action != flow::CommandAction::Run) return flow::AnswerCommandLine(command, write);
  auto device = console::OpenDevice();
  console::Start(*device);
  return flow::RunUpgrade(scorefile::PickFileLayer());
}

}  // namespace

#ifdef _WIN32
// Windows hands the command line over in UTF-16 (-municode): every folder name arrives whole.
int wmain(int argc, wchar_t** argv) {
  const std::vector<std::string> args = console::windows::Utf8Arguments(argc, argv);
  std::vector<const char*> pointers{"tolv_up"};
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  return Run(static_cast<int>(pointers.size()), pointers.data(), console::windows::WriteStandard);
}
#else
int main(int argc, char** argv) { return Run(argc, argv, nullptr); }
#endif
