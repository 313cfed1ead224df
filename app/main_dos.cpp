// The entry on DOS, called by dos/start.S: the PSP's command tail as the arguments, the run every
// system shares with DOS's answers (app/host_dos.h), and the machine given back on a fault of the
// program's own too.
#include "app/host_dos.h"
#include "app/pick_file_layer.h"
#include "app/program.h"

extern "C" void TolvGiveBack() { dos::GiveBackMachine(); }

extern "C" int TolvDosMain() {
  return app::RunProgram(dos::CommandWords(), app::DosHost, app::PickFileLayer());
}
