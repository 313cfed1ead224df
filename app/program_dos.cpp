// The DOS program's run: the command line read as on every system ("/?" is --help), the folder
// entered through DOS, then the platform, the device and the upgrade, and the machine given back.
#include "app/program_dos.h"

#include <string_view>

#include "app/pick_device.h"
#include "console/console.h"
#include "dos/command_line.h"
#include "dos/platform.h"
#include "dos/runtime.h"
#include "flow/command_line.h"
#include "flow/flow.h"

namespace app {
namespace {

constexpr flow::CommandLineHost Dos{
    " 255    ended by Ctrl-C or Ctrl-Break\n",
    "\n",  // dos::WriteStandardText ends each line in CR LF
    true,
    dos::WriteStandardText,
};

// Every way out gives the machine back as it was found.
void GiveBackMachine() {
  dos::RestoreDosPlatform();
  dos::GiveBackPlace();
}

int Run(const std::vector<std::string>& words, const scorefile::FileLayer& files) {
  std::vector<std::string_view> args(words.begin(), words.end());
  flow::CommandLine line = flow::ParseCommandLine(args, Dos);
  dos::EnterFolder(line);
  std::string why;
  if (line.Action == flow::CommandAction::UsageError) {
    Dos.Write(true, line.Message, why);
    return flow::UsageExitStatus;
  }
  if (line.Action != flow::CommandAction::Run) {
    return Dos.Write(false, line.Message, why) ? 0 : flow::WriteErrorExitStatus;
  }
  const console::PlatformCalls platform = StartPlatform();
  auto device = OpenDevice();
  console::Start(*device, platform);
  return flow::RunUpgrade(files);
}

}  // namespace

int RunDosProgram(const std::vector<std::string>& words, const scorefile::FileLayer& files) {
  dos::KeepPlace();
  dos::runtime::FailHook = GiveBackMachine;
  const int code = Run(words, files);
  GiveBackMachine();
  return code;
}

}  // namespace app
