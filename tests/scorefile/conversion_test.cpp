// The conversion of whole files through the tests' own layer: exact bytes written for the old
// layout's cases, files left as they were with the already-updated message, and the messages for
// a file that cannot be opened.
#include "scorefile/scorefile.h"
#include "tests/scorefile/memory_layer.h"

namespace scorefile::testing {
namespace {

// A name of the longest length kept, 40 bytes: checked once, when the test is built.
constexpr std::string_view Name40Text = "Abcdefghij Klmnopqrst Uvwxyz 0123456789!";
static_assert(Name40Text.size() == 40);
const std::string Name40(Name40Text);

// Ten entries P1..P10 with values k and -k, in the old layout, the last line with or without end.
std::string TenOldEntries(bool lastLineEnd = true) {
  std::string text;
  for (int k = 1; k <= 10; ++k)
    text += OldEntry("P" + std::to_string(k), std::to_string(k), "-" + std::to_string(k));
  if (!lastLineEnd) text.resize(text.size() - 2);
  return text;
}

std::string TenNewEntries() {
  std::string text;
  for (int k = 1; k <= 10; ++k)
    text += NewEntry("P" + std::to_string(k), std::to_string(k), "-" + std::to_string(k));
  return text;
}

struct ConversionCase {
  const char* Name;
  std::string Old;       // scoredat.tlv before
  std::string Expected;  // scoredat.tlv after
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.Name; }

class ConversionTest : public ScoreFileTest,
                       public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, WritesTheNewLayoutSilently) {
  PutFile("scoredat.tlv", GetParam().Old);
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("scoredat.tlv"), GetParam().Expected);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  ExpectSilence();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConversionTest,
    ::testing::Values(
        ConversionCase{"EmptyFile", "", Blanks(10)},
        ConversionCase{"TwoEntries", OldEntry("Alice", "100", "7") + OldEntry("Bob", "55", "-3"),
                       NewEntry("Alice", "100", "7") + NewEntry("Bob", "55", "-3") + Blanks(8)},
        ConversionCase{"NameWithoutValueLines", "Carol\r\n",
                       NewEntry("Carol", "0", "0") + Blanks(9)},
        ConversionCase{"NameAndOneValue", "Carol\r\n12\r\n",
                       NewEntry("Carol", "12", "0") + Blanks(9)},
        ConversionCase{
            "MoreThanTenEntries",
            TenOldEntries() + OldEntry("P11", "11", "-11") + OldEntry("P12", "12", "-12"),
            TenNewEntries()},
        ConversionCase{"NameOf40Bytes", Name40 + "\r\n1\r\n2\r\n",
                       NewEntry(Name40, "1", "2") + Blanks(9)},
        ConversionCase{"NameOf45Bytes", Name40 + "VWXYZ\r\n1\r\n2\r\n",
                       NewEntry(Name40, "1", "2") + Blanks(9)},
        ConversionCase{"EmptyNames", "\r\n5\r\n6\r\n\r\n7\r\n8\r\n",
                       NewEntry("", "5", "6") + NewEntry("", "7", "8") + Blanks(8)},
        ConversionCase{"SignHexAndLeadingZeros",
                       OldEntry("Dee", "-5", "+17") + OldEntry("Eli", "$1F", "0042"),
                       NewEntry("Dee", "-5", "17") + NewEntry("Eli", "31", "42") + Blanks(8)},
        ConversionCase{"LargestDecimalMagnitudes", OldEntry("Max", "2147483647", "-2147483647"),
                       NewEntry("Max", "2147483647", "-2147483647") + Blanks(9)},
        ConversionCase{"HexTwosComplement", OldEntry("Hex", "$FFFFFFFF", "$80000000"),
                       NewEntry("Hex", "-1", "-2147483648") + Blanks(9)},
        ConversionCase{"BlanksAndTabsBeforeTextAfter", "Fay\r\n \t 42 points\r\n\t7\tmore text\r\n",
                       NewEntry("Fay", "42", "7") + Blanks(9)},
        ConversionCase{"BlankLinesBeforeAValue",
                       "Gus\r\n\r\n   \r\n\t\r\n8 rest\r\n9\r\nHan\r\n1\r\n2\r\n",
                       NewEntry("Gus", "8", "9") + NewEntry("Han", "1", "2") + Blanks(8)},
        ConversionCase{"NoLineEndOnTheLastLine", TenOldEntries(false), TenNewEntries()},
        ConversionCase{"CtrlZAfterLine30",
                       TenOldEntries() + "\x1A"
                                         "P11\r\nnot a number\r\n",
                       TenNewEntries()},
        ConversionCase{"CtrlZEarlier",
                       OldEntry("Hal", "1", "2") + "Ivy\r\n3\r\n\x1A"
                                                   "4\r\nJon\r\n5\r\n6\r\n",
                       NewEntry("Hal", "1", "2") + NewEntry("Ivy", "3", "0") + Blanks(8)},
        ConversionCase{"CtrlZInsideAName", "Ki\x1Am\r\n1\r\n2\r\n",
                       NewEntry("Ki", "0", "0") + Blanks(9)},
        // Only the first 32 bytes of a run count: past them the first value would overflow and the
        // second would not be a number.
        ConversionCase{
            "ValueRunOver32Bytes",
            "Lu\r\n" + std::string(30, '0') + "4299999999\r\n" + std::string(31, '0') + "7xyz\r\n",
            NewEntry("Lu", "42", "7") + Blanks(9)},
        ConversionCase{"CrAloneEndsLines", "Mo\r5\r6\rNed\r7\r8",
                       NewEntry("Mo", "5", "6") + NewEntry("Ned", "7", "8") + Blanks(8)},
        ConversionCase{"LfOnlyFile", "Gina\n5\n6\nHal\n7\n8\n",
                       NewEntry("Gina", "5", "6") + NewEntry("Hal", "7", "8") + Blanks(8)},
        ConversionCase{"LfOnlyFileWithALongNameAndNoLastLineEnd", Name40 + "VWXYZ\n1\n2\nIda\n3\n4",
                       NewEntry(Name40, "1", "2") + NewEntry("Ida", "3", "4") + Blanks(8)},
        ConversionCase{"NameBytesKept", std::string(" \tN\0\xFF\x80z ", 8) + "\r\n1\r\n2\r\n",
                       NewEntry(std::string(" \tN\0\xFF\x80z ", 8), "1", "2") + Blanks(9)}),
    [](const ::testing::TestParamInfo<ConversionCase>& test) {
      return std::string(test.param.Name);
    });

// Entries P1..P10 with values k and -k, every line ending in `end` but those of entry `odd`, which
// end in `oddEnd`; with `lastLineOnly`, only the file's very last line does.
std::string TenOldEntriesMixed(const char* end, int odd, const char* oddEnd,
                               bool lastLineOnly = false) {
  std::string text;
  for (int k = 1; k <= 10; ++k) {
    const char* entryEnd = k == odd && !lastLineOnly ? oddEnd : end;
    const char* lastEnd = k == odd ? oddEnd : end;
    text += "P" + std::to_string(k) + entryEnd + std::to_string(k) + entryEnd + "-" +
            std::to_string(k) + lastEnd;
  }
  return text;
}

ConversionCase Mixed(const char* name, const char* end, int odd, const char* oddEnd,
                     bool lastLineOnly = false) {
  return ConversionCase{name, TenOldEntriesMixed(end, odd, oddEnd, lastLineOnly), TenNewEntries()};
}

// Files whose line ends are of more than one kind, as after an editor or a script of another
// system touched some of their lines: every line end counts where it stands, in any entry.
INSTANTIATE_TEST_SUITE_P(
    MixedLineEnds, ConversionTest,
    ::testing::Values(
        Mixed("LfWithTheLastLineInCrLf", "\n", 10, "\r\n", true),
        Mixed("LfWithFirstEntryInCrLf", "\n", 1, "\r\n"),
        Mixed("LfWithMiddleEntryInCrLf", "\n", 5, "\r\n"),
        Mixed("LfWithLastEntryInCrLf", "\n", 10, "\r\n"),
        Mixed("CrLfWithFirstEntryInLf", "\r\n", 1, "\n"),
        Mixed("CrLfWithMiddleEntryInLf", "\r\n", 5, "\n"),
        Mixed("CrLfWithLastEntryInLf", "\r\n", 10, "\n"),
        Mixed("CrLfWithTheLastLineInLf", "\r\n", 10, "\n", true),
        Mixed("CrWithFirstEntryInLf", "\r", 1, "\n"), Mixed("CrWithMiddleEntryInLf", "\r", 5, "\n"),
        Mixed("CrWithLastEntryInLf", "\r", 10, "\n"), Mixed("LfWithMiddleEntryInCr", "\n", 5, "\r"),
        // An LF and then a CR are two line ends, the second one ending an empty line.
        ConversionCase{"LfThenCrEndsAnEmptyLine", "Ida\n5\n6\n\r7\r8\r",
                       NewEntry("Ida", "5", "6") + NewEntry("", "7", "8") + Blanks(8)},
        // An LF in the middle of a CR LF file ends the line it stands in.
        ConversionCase{"LfInsideACrLfLine", "Ida\n5\n6\r\n7\r\n8\r\n",
                       NewEntry("Ida", "5", "6") + NewEntry("7", "8", "0") + Blanks(8)}),
    [](const ::testing::TestParamInfo<ConversionCase>& test) {
      return std::string(test.param.Name);
    });

TEST_F(ScoreFileTest, EmptyFileBecomesFortyLinesOf200Bytes) {
  PutFile("scoredat.tlv", "");
  UpgradeScoreFile(Layer);
  const std::string after = GetFile("scoredat.tlv");
  EXPECT_EQ(after.size(), 200u);
  std::size_t lines = 0;
  for (std::size_t at = after.find("\r\n"); at != std::string::npos;
       at = after.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 40u);
  EXPECT_EQ(after.substr(after.size() - 2), "\r\n") << "nothing follows the last line end";
}

TEST_F(ScoreFileTest, DateStampIsMonthDayYearWithTwoDigitMonthAndDay) {
  struct DateCase {
    console::CalendarDate Date;
    const char* Text;
  };
  const DateCase cases[] = {
      {{2026, 3, 5, 4}, "03/05/2026"},
      {{1999, 12, 25, 6}, "12/25/1999"},
      {{2000, 1, 31, 1}, "01/31/2000"},
      {{2026, 10, 1, 4}, "10/01/2026"},
  };
  for (const DateCase& c : cases) {
    device.Date = c.Date;
    EXPECT_EQ(DateStamp(), c.Text);
  }
}

// A device whose date moves on by a day at every reading, as across midnight in slow motion.
struct MovingDateDevice : console::TestDevice {
  console::CalendarDate ReadDate() override {
    ++Date.Day;
    return Date;
  }
};

TEST_F(ScoreFileTest, EachEntryIsDatedByItsOwnReadingOfTheDate) {
  MovingDateDevice moving;
  moving.Initial = console::BlankScreen(StartAttribute, 1, 1);
  moving.Date = {2026, 3, 0, 0};
  console::Start(moving);
  PutFile("scoredat.tlv", OldEntry("Ada", "1", "2"));
  UpgradeScoreFile(Layer);
  std::string expected = "Ada\r\n03/01/2026\r\n1\r\n2\r\n";
  for (int day = 2; day <= 10; ++day)
    expected +=
        "\r\n03/" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "/2026\r\n0\r\n0\r\n";
  EXPECT_EQ(GetFile("scoredat.tlv"), expected);
}

struct RefusedCase {
  const char* Name;
  std::string Old;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.Name; }

class RefusedTest : public ScoreFileTest, public ::testing::WithParamInterface<RefusedCase> {};

// Every failure the reading finds, in entries 1 to 10 alike, keeps the file and says so.
TEST_P(RefusedTest, KeepsTheFileAndSaysItIsAlreadyUpdated) {
  PutFile("scoredat.tlv", GetParam().Old);
  UpgradeScoreFile(Layer);
  EXPECT_EQ(GetFile("scoredat.tlv"), GetParam().Old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"scoredat.tlv"});
  ExpectAlreadyUpdated();
}

std::string WithValue(int entry, bool first, std::string_view value) {
  std::string text;
  for (int k = 1; k <= 10; ++k) {
    const std::string a = (k == entry && first) ? std::string(value) : "1";
    const std::string b = (k == entry && !first) ? std::string(value) : "2";
    text += OldEntry("P" + std::to_string(k), a, b);
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedTest,
    ::testing::Values(
        RefusedCase{"NewLayout", TenNewEntries()},
        RefusedCase{"NewLayoutOfEmptyEntries", Blanks(10)},
        RefusedCase{"NewLayoutWithLfOnly", "P1\n03/05/2026\n1\n2\nP2\n03/05/2026\n3\n4\n"},
        RefusedCase{"NewLayoutWithMixedLineEnds",
                    "P1\n03/05/2026\r\n1\r2\nP2\r\n03/05/2026\n3\r\n4\r"},
        RefusedCase{"NewLayoutWithCrOnly", "P1\r03/05/2026\r1\r2\rP2\r03/05/2026\r3\r4\r"},
        RefusedCase{"TooLargeInEntry1", WithValue(1, true, "2147483648")},
        RefusedCase{"TooSmallInEntry9", WithValue(9, false, "-2147483648")},
        RefusedCase{"NoNumberInEntry5", WithValue(5, true, "12abc")},
        RefusedCase{"FirstValueOfEntry10", WithValue(10, true, "4.5")},
        RefusedCase{"SecondValueOfEntry10", WithValue(10, false, "1,000")}),
    [](const ::testing::TestParamInfo<RefusedCase>& test) { return std::string(test.param.Name); });

TEST_F(ScoreFileTest, MissingFileIsToldAndNotCreated) {
  UpgradeScoreFile(Layer);
  ExpectCannotOpen();
  EXPECT_TRUE(Entries().empty());
}

TEST_F(ScoreFileTest, UpperCaseFileInTheNewLayoutIsKept) {
  PutFile("SCOREDAT.TLV", TenNewEntries());
  UpgradeScoreFile(Layer);
  ExpectAlreadyUpdated();
  EXPECT_EQ(GetFile("SCOREDAT.TLV"), TenNewEntries());
}

}  // namespace
}  // namespace scorefile::testing
