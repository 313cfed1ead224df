// Keys from the console's input records: the meaning of one record to the PC's keyboard.
#pragma once

#include <windows.h>

#include "console/console.h"

namespace windows {

// What one input record means to the console: a key (with how many times it repeats), or
// nothing (a key release, a modifier alone, mouse, focus and menu events).
struct RecordKey {
  bool IsKey = false;
  console::Key Value{};
  unsigned Repeat = 0;
};
RecordKey KeyOfRecord(const INPUT_RECORD& record);

}  // namespace windows
