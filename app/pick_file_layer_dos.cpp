// The file layer of a run on DOS.
#include "app/pick_file_layer.h"
#include "dos/file_layer.h"

namespace app {

scorefile::FileLayer PickFileLayer() { return dos::Layer(dos::SystemCalls()); }

}  // namespace app
