// The composition root's other choice: the file layer that the conversion is handed, one per
// platform (app/pick_file_layer_<platform>.cpp).
#pragma once

#include "scorefile/file_layer.h"

namespace app {

// The platform's file layer with the system's own calls, for the run's UpgradeScoreFile.
scorefile::FileLayer PickFileLayer();

}  // namespace app
