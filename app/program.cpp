// The program's run on every system: the command line read, then the platform, the device and
// the upgrade through the file layer it is handed, and what the host changed given back.
#include "app/program.h"

#include "app/pick_device.h"
#include "console/console.h"
#include "flow/flow.h"

namespace app {

int RunProgram(int argc, const char* const* argv, const flow::CommandLineHost& host,
               const scorefile::FileLayer& files) {
  const flow::CommandLine command = flow::ReadCommandLine(argc, argv, host);
  int code = 0;
  if (command.Action != flow::CommandAction::Run) {
    code = flow::AnswerCommandLine(command, host);
  } else {
    const console::PlatformCalls platform = StartPlatform();
    auto device = OpenDevice();
    console::Start(*device, platform);
    code = flow::RunUpgrade(files);
  }
  if (host.GiveBack != nullptr) host.GiveBack();
  return code;
}

int RunProgram(const std::vector<std::string>& args, const flow::CommandLineHost& host,
               const scorefile::FileLayer& files) {
  std::vector<const char*> pointers{"tolv_up"};
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  return RunProgram(static_cast<int>(pointers.size()), pointers.data(), host, files);
}

}  // namespace app
