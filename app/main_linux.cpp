// The entry on Linux: the arguments as the system gives them, the answers written to standard
// output and error with the system's reason for a failure, and the exit statuses that signals
// give.
#include "app/pick_file_layer.h"
#include "app/program.h"
#include "posix/fd_io.h"

namespace app {
namespace {

constexpr flow::CommandLineHost Linux{
    " 255    ended by Ctrl-C\n"
    " 128+N  ended by signal N\n",
    "\n",
    false,
    posix::WriteStandard,
    flow::EnterThroughLibrary,
};

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
  return app::RunProgram(argc, argv, app::Linux, app::PickFileLayer());
}
