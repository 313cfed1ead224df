// The operator's messages on their own: text laid out on word boundaries within the screen's
// width, and a long reason from the system told without a word broken.
#include "scorefile/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/test_device.h"

namespace scorefile {
namespace {

struct LayoutCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Lines;
};

TEST(LayOutWords, BreaksAtSpacesWithinTheWidth) {
  const std::string fortyA(40, 'a'), fortyB(40, 'b'), eightyC(80, 'c');
  const LayoutCase cases[] = {
      {"empty", "", {""}},
      {"one short line", "Cannot write.  Kept.", {"Cannot write.  Kept."}},
      {"exactly 79 columns", std::string(79, 'x'), {std::string(79, 'x')}},
      {"two words of 40 do not fit in 79", fortyA + " " + fortyB, {fortyA, fortyB}},
      {"two spaces stay inside a line and go at a break",
       fortyA + ".  " + std::string(30, 'd') + "  " + fortyB,
       {fortyA + ".  " + std::string(30, 'd'), fortyB}},
      {"a word wider than a line is cut at the width",
       "go " + eightyC + " on",
       {"go", std::string(79, 'c'), "c on"}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(LayOutWords(c.Text), c.Lines);
  }
}

// Windows' text for a file held by another program makes the line 104 columns: it goes on the
// next row at a word's start, never in the middle of one, and each row keeps to 79 columns.
TEST(TellCannotRead, ALongReasonBreaksBetweenWords) {
  console::TestDevice device;
  device.Initial = console::BlankScreen(0x1E, 1, 1);
  console::Start(device);
  FailureReason reason;
  SetReason(reason,
            "The process cannot access the file because it is being used by another process");
  TellCannotRead(reason);
  const console::Screen& s = console::View();
  EXPECT_EQ(console::RowText(s, 1),
            "Cannot read SCOREDAT.TLV: The process cannot access the file because it is" +
                std::string(6, ' '));
  EXPECT_EQ(console::RowText(s, 2), "being used by another process." + std::string(50, ' '));
  EXPECT_EQ(console::RowText(s, 3), "The file has been left as it is." + std::string(48, ' '));
  EXPECT_EQ(console::CursorRow(), 4);
}

}  // namespace
}  // namespace scorefile
