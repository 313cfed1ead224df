// The program's entry: picks the device for this run and hands over to the upgrade.
#include "console/console.h"
#include "console/pick_device.h"
#include "flow/flow.h"

int main() {
  auto device = console::OpenDevice();
  console::Start(*device);
  return flow::RunUpgrade();
}
