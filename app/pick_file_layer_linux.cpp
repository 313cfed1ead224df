// The file layer of a run on Linux.
#include "app/pick_file_layer.h"
#include "linux/file_layer.h"

namespace app {

scorefile::FileLayer PickFileLayer() { return linuxos::Layer(linuxos::SystemCalls()); }

}  // namespace app
