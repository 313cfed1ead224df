// The real clock's waits: a read in the same second as the one before blocks until the next
// second, but a key waiting on the watched input ends the block at once.
#include "posix/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace posix {
namespace {

// Stops watching the test's pipe and closes it, whatever the test's outcome.
struct WatchedPipe {
  int Fds[2] = {-1, -1};
  WatchedPipe() {
    if (pipe(Fds) == 0) WatchKeysInClockWaits(Fds[0]);
  }
  ~WatchedPipe() {
    WatchKeysInClockWaits(-1);
    for (int fd : Fds) {
      if (fd >= 0) close(fd);
    }
  }
};

// Without a key the second read in a second waits for the next one: a few reads see the second
// change, where a wait that only slept to the next hundredth took a hundred. With a key waiting,
// a read right after another does not wait for the next second: of a few such pairs, one at least
// falls in one second (a read that waited would see the next second in every pair), so the check
// holds however busy the machine is and fails only on a read that blocks.
TEST(RealClockTest, AReadInTheSameSecondWaitsForTheNextUnlessAKeyComes) {
  {
    WatchedPipe none;
    ASSERT_GE(none.Fds[0], 0);
    const console::ClockTime first = RealClock();
    int reads = 1;
    while (RealClock().Second == first.Second && reads < 1000) ++reads;
    EXPECT_LE(reads, 3) << "reads before the second changed";
  }
  {
    WatchedPipe keys;
    ASSERT_GE(keys.Fds[0], 0);
    ASSERT_EQ(write(keys.Fds[1], "x", 1), 1);
    bool sameSecond = false;
    for (int pair = 0; pair < 5 && !sameSecond; ++pair) {
      const console::ClockTime first = RealClock();
      sameSecond = RealClock().Second == first.Second;
    }
    EXPECT_TRUE(sameSecond) << "each read waited for the next second despite the key";
  }
}

}  // namespace
}  // namespace posix
