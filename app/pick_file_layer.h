// The composition root's other choice: the file layer that the conversion is handed, one per
// platform (app/pick_file_layer_<platform>.cpp).
#pragma once

#include "scorefile/file_layer.h"

namespace app {

// The platform's file layer, for the run's UpgradeScoreFile.
const scorefile::FileLayer& PickFileLayer();

}  // namespace app
