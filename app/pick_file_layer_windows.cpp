// The file layer of a run on Windows.
#include "app/pick_file_layer.h"
#include "windows/file_layer.h"

namespace app {

scorefile::FileLayer PickFileLayer() { return windows::Layer(windows::SystemCalls()); }

}  // namespace app
