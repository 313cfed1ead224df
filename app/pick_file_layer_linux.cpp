// The file layer of a run on Linux.
#include "app/pick_file_layer.h"
#include "linux/file_layer.h"

namespace app {

const scorefile::FileLayer& PickFileLayer() { return linuxos::Layer; }

}  // namespace app
