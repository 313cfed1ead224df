// The program's run: the command line read, then the platform, the device, the file layer and
// the upgrade.
#include "app/program.h"

#include "app/pick_device.h"
#include "console/console.h"
#include "flow/flow.h"

namespace app {

int RunProgram(int argc, const char* const* argv, const flow::CommandLineHost& host,
               const scorefile::FileLayer& files) {
  const flow::CommandLine command = flow::ReadCommandLine(argc, argv, host);
  if (command.Action != flow::CommandAction::Run) return flow::AnswerCommandLine(command, host);
  const console::PlatformCalls platform = StartPlatform();
  auto device = OpenDevice();
  console::Start(*device, platform);
  return flow::RunUpgrade(files);
}

}  // namespace app
