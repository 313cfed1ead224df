// The entry on DOS, called by dos/start.S: the run over the PSP's command tail.
#include "app/pick_file_layer.h"
#include "app/program_dos.h"
#include "dos/command_line.h"

extern "C" int TolvDosMain() {
  return app::RunDosProgram(dos::CommandWords(), app::PickFileLayer());
}
