// The machine's clock as the console's time of day and date, in local time.
#pragma once

#include "console/console.h"

namespace console {

// Local time of day. A read that comes within the same hundredth of a second as the previous one
// first sleeps to the next hundredth, so a busy wait for the next second costs almost no CPU.
ClockTime RealClock();
CalendarDate RealDate();

}  // namespace console
