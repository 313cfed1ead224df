// The program's entry: reads the command line, picks the device for this run and hands over to
// the upgrade.
#include "console/console.h"
#include "console/pick_device.h"
#include "flow/command_line.h"
#include "flow/flow.h"

int main(int argc, char** argv) {
  // Before any device is opened: --help, --version and usage errors show and touch nothing else.
  const flow::CommandLine command = flow::ReadCommandLine(argc, argv);
  if (command.Action != flow::CommandAction::Run) return flow::AnswerCommandLine(command);
  auto device = console::OpenDevice();
  console::Start(*device);
  return flow::RunUpgrade();
}
