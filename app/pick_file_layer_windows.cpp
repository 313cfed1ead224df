// The file layer of a run on Windows.
#include "app/pick_file_layer.h"
#include "windows/file_layer.h"

namespace app {

const scorefile::FileLayer& PickFileLayer() { return windows::Layer; }

}  // namespace app
