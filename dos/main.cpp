// The DOS program's entry, called by start.S: the run over the PSP's command line.
#include "dos/program.h"

extern "C" int TolvDosMain() { return dos::RunProgram(dos::CommandWords()); }
