// The reading pass on its own: the number syntax, the error state, and reading through the fixed
// buffer whatever sizes the source delivers, including failing reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "scorefile/score_read.h"

namespace scorefile {
namespace {

// Bytes in memory, delivered at most `Chunk` at a time; reads at or past `FailAt` fail.
struct MemorySource {
  std::string Bytes;
  std::size_t Chunk = SIZE_MAX;
  std::uint64_t FailAt = UINT64_MAX;
};

std::ptrdiff_t ReadMemory(void* context, std::uint8_t* buffer, std::size_t size,
                          std::uint64_t offset) {
  const MemorySource& source = *static_cast<MemorySource*>(context);
  if (offset >= source.FailAt) return -1;
  if (offset >= source.Bytes.size()) return 0;
  std::size_t n =
      std::min({size, source.Chunk, source.Bytes.size() - static_cast<std::size_t>(offset)});
  if (source.FailAt - offset < n) n = static_cast<std::size_t>(source.FailAt - offset);
  std::copy_n(source.Bytes.data() + offset, n, buffer);
  return static_cast<std::ptrdiff_t>(n);
}

ReadSource From(MemorySource& source) { return ReadSource{ReadMemory, &source}; }

TEST(NumberSyntax, ValidRuns) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+17", 17},
      {"-5", -5},
      {"0042", 42},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"00000000000000000000002147483647", 2147483647},
      {"$1F", 31},
      {"$1f", 31},
      {"$aBcD", 0xABCD},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$0000000000FF", 255},
      {"+$10", 16},
      {"-$1", -1},
      {"-$FFFFFFFF", 1},
      {"-$80000000", INT32_MIN},  // negating in 32 bits gives the same bits back
  };
  for (const auto& [run, expected] : cases) {
    std::int32_t value = 12345;
    EXPECT_TRUE(ParseNumber(run, value)) << run;
    EXPECT_EQ(value, expected) << run;
  }
}

TEST(NumberSyntax, RunsThatAreNoNumber) {
  const char* cases[] = {"",
                         "+",
                         "-",
                         "$",
                         "+$",
                         "-$",
                         "+-5",
                         "--5",
                         "$-5",
                         "$+5",
                         "12abc",
                         "4.5",
                         "1,000",
                         "2147483648",
                         "-2147483648",
                         "99999999999999999999",
                         "$100000000",
                         "$1G",
                         "0x1F",
                         "03/05/2026",
                         "5+",
                         "$ 1",
                         "١"};
  for (const char* run : cases) {
    std::int32_t value = 0;
    EXPECT_FALSE(ParseNumber(run, value)) << run;
  }
}

// While the error state is set every read does nothing and the position stays; the check reports
// the state once and clears it, and reading goes on from where the failing read stopped.
TEST(ErrorState, ReadsDoNothingUntilTheCheckClearsIt) {
  MemorySource source{"abc def\r\nXYZ\r\n"};
  ScoreReader reader;
  StartReading(reader, From(source));
  std::int32_t value = 99;
  ReadValue(reader, value);
  EXPECT_EQ(value, 0);
  SkipLine(reader);
  NameText name;
  name.Bytes[0] = 'q';
  name.Length = 1;
  ReadName(reader, name);
  EXPECT_EQ(View(name), "");
  value = 99;
  ReadValue(reader, value);
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(Check(reader));
  EXPECT_FALSE(Check(reader));
  ReadName(reader, name);
  EXPECT_EQ(View(name), " def");
  SkipLine(reader);
  ReadName(reader, name);
  EXPECT_EQ(View(name), "XYZ");
}

TEST(ErrorState, AnEmptyRunAtTheEndGivesZeroAndNoError) {
  MemorySource source{
      " \t\r\n \x1A"
      "55"};
  ScoreReader reader;
  StartReading(reader, From(source));
  std::int32_t value = 99;
  ReadValue(reader, value);
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(Check(reader));
  ReadValue(reader, value);
  EXPECT_EQ(value, 0) << "the end of text is met again";
}

std::string Entry(const std::string& name, const std::string& a, const std::string& b,
                  const char* end = "\r\n") {
  return name + end + a + end + b + end;
}

ScoreEntry Expect(std::string_view name, std::int32_t a, std::int32_t b) {
  ScoreEntry e;
  std::copy(name.begin(), name.end(), e.Name.Bytes.begin());
  e.Name.Length = name.size();
  e.FirstValue = a;
  e.SecondValue = b;
  return e;
}

struct BufferCase {
  const char* Name;
  std::string Bytes;
  ScoreEntry First, Second;  // entries 1 and 2; the rest are empty
};

// Texts longer than the reader's buffer, read with the source handing out the whole buffer, odd
// chunks and single bytes: every way of splitting the bytes gives the same table.
TEST(FixedBuffer, LongTextsReadAlikeInEveryChunkSize) {
  // Lengths that cross the buffer's end: two buffers and a bit, and one and a bit.
  const std::size_t longer = 2 * ReadBufferSize + 808, over = ReadBufferSize + 904;
  const std::string name40(40, 'n');
  const std::string name40x(40, 'x');
  std::string blankLines;  // lines of spaces and tabs, and empty ones
  while (blankLines.size() < longer) blankLines += "  \t \t\t    \r\n\r\n\t\r\n";
  const BufferCase cases[] = {
      {"a name line of two buffers and more",
       std::string(longer, 'n') + "\r\n11\r\n12\r\n" + Entry("Two", "21", "22"),
       Expect(name40, 11, 12), Expect("Two", 21, 22)},
      {"more than a buffer of blanks before a value",
       "One\r\n" + std::string(over, ' ') + "77\r\n78\r\n" + Entry("Two", "1", "2"),
       Expect("One", 77, 78), Expect("Two", 1, 2)},
      // A name keeps its blanks; those before a value are passed over, however many lines.
      {"lines of spaces and tabs two buffers long before a value",
       " \tOne \r\n" + blankLines + "77 \t\r\n" + blankLines + "\t78\r\n   \r\n\t1\r\n 2\r\n",
       Expect(" \tOne ", 77, 78), Expect("   ", 1, 2)},
      {"a value run across the buffer's end",
       "One\r\n" + std::string(ReadBufferSize - 6 - 5, ' ') + "123456789\r\n5\r\n",
       Expect("One", 123456789, 5), Expect("", 0, 0)},
      {"a run longer than the buffer",
       "One\r\n" + std::string(30, '0') + "42" + std::string(over - 32, '9') + " x\r\n6\r\n",
       Expect("One", 42, 6), Expect("", 0, 0)},
      {"LF-only text far beyond the buffer",
       Entry("One", "1", "2", "\n") + std::string(longer, 'x') + "\n3\n4\n", Expect("One", 1, 2),
       Expect(name40x, 3, 4)},
      // Each line end counts where it stands, however far apart the two kinds are.
      {"LF lines, then CR LF lines two buffers on",
       Entry("One", "1", "2", "\n") + std::string(longer, 'x') + "\r\n7\r\n8\r\n",
       Expect("One", 1, 2), Expect(name40x, 7, 8)},
      {"CR LF lines, then LF lines two buffers on",
       Entry("One", "1", "2") + std::string(longer, 'x') + "\n7\n8\n", Expect("One", 1, 2),
       Expect(name40x, 7, 8)},
      {"a CtrlZ two buffers into LF lines ends the text",
       Entry("One", "1", "2", "\n") + std::string(longer, 'x') + "\x1A\r\n", Expect("One", 1, 2),
       Expect(name40x, 0, 0)},
  };
  for (const BufferCase& c : cases) {
    for (const std::size_t chunk : {SIZE_MAX, ReadBufferSize - 1, std::size_t{7}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.Name) + ", chunk " + std::to_string(chunk));
      MemorySource source{c.Bytes, chunk};
      ScoreReader reader;
      StartReading(reader, From(source));
      ScoreTable table;
      ASSERT_EQ(ReadScoreTable(reader, table), ReadOutcome::Complete);
      EXPECT_EQ(View(table[0].Name), View(c.First.Name));
      EXPECT_EQ(table[0], c.First);
      EXPECT_EQ(table[1], c.Second);
      for (std::size_t k = 2; k < TableSize; ++k)
        EXPECT_EQ(table[k], ScoreEntry{}) << "entry " << k + 1;
    }
  }
}

// The passes over a line's rest and over the blanks before a value go many bytes at a time: each
// stops at the first byte it looks for wherever that byte stands (every offset across three groups
// of vectors), after bytes it passes over in bulk (NUL, text, tabs and spaces in a line's rest;
// blank lines, spaces and tabs before a value) and after bytes close to those it looks for (the
// control bytes beside the line ends, the blanks from 10h to 20h). The text starts at a few offsets
// into the buffer, so that its bytes fall differently against the blocks; and every way of looking
// at the bytes that this build and processor have must stop at the same byte.
struct BulkFiller {
  const char* Name;
  std::string LineRest, Blanks;  // cycled through to the length wanted
};

void PrintTo(const BulkFiller& filler, std::ostream* out) { *out << filler.Name; }

const char* WayName(detail::ScanWay way) {
  switch (way) {
    case detail::ScanWay::Widest:
      return "Widest";
    case detail::ScanWay::Bytes:
      return "Bytes";
    case detail::ScanWay::Vectors16:
      return "Vectors16";
    case detail::ScanWay::Vectors32:
      return "Vectors32";
  }
  return "?";
}

}  // namespace

namespace detail {
// How a failing case names its way.
static void PrintTo(ScanWay way, std::ostream* out) { *out << WayName(way); }
}  // namespace detail

namespace {

// The ways this build has on this processor, each besides the byte loop that every build has.
std::vector<detail::ScanWay> WaysHere() {
  std::vector<detail::ScanWay> ways;
  for (const detail::ScanWay way :
       {detail::ScanWay::Bytes, detail::ScanWay::Vectors16, detail::ScanWay::Vectors32}) {
    if (detail::HasScanWay(way)) ways.push_back(way);
  }
  return ways;
}

class BulkPasses : public ::testing::TestWithParam<std::tuple<BulkFiller, detail::ScanWay>> {
 protected:
  void SetUp() override { detail::ScanWayInUse = std::get<1>(GetParam()); }
  void TearDown() override { detail::ScanWayInUse = detail::ScanWay::Widest; }
};

TEST_P(BulkPasses, StopAtTheFirstSoughtByteAndNoOther) {
  const std::string nearLineEnd = std::get<0>(GetParam()).LineRest;
  const std::string nearValue = std::get<0>(GetParam()).Blanks;
  auto filler = [](const std::string& from, std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes += from[i % from.size()];
    return bytes;
  };
  for (const std::size_t lead : {std::size_t{0}, std::size_t{1}, std::size_t{31}}) {
    for (std::size_t length = 0; length <= 3 * 128 + 2; ++length) {
      SCOPED_TRACE("lead " + std::to_string(lead) + ", length " + std::to_string(length));
      const std::string first = std::string(lead, 'L') + "\r\n";
      const std::string rest = filler(nearLineEnd, length);
      const std::string blanks = filler(nearValue, length);
      struct Case {
        std::string Bytes;
        std::int32_t FirstValue, SecondValue;
      };
      const Case cases[] = {
          // A line's rest up to each kind of line end; the entry's values follow it.
          {first + "5 " + rest + "\r\n6\r\n", 5, 6},
          {first + "5 " + rest + "\n6\n", 5, 6},
          {first + "5 " + rest + "\r6\r", 5, 6},
          {first + "5 " + rest + "\x1A\r\n6\r\n", 5, 0},
          // Blanks before a value, up to its first byte or the end of text.
          {first + blanks + "!7\r\n8\r\n", 0, 0},
          {first + blanks + "42\r\n" + blanks + "-3\r\n", 42, -3},
          {first + blanks + "\x1A" + "42\r\n", 0, 0},
      };
      for (const Case& c : cases) {
        MemorySource source{c.Bytes};
        ScoreReader reader;
        StartReading(reader, From(source));
        ScoreTable table;
        ReadScoreTable(reader, table);
        EXPECT_EQ(View(table[0].Name), std::string(lead, 'L'));
        EXPECT_EQ(table[0].FirstValue, c.FirstValue);
        EXPECT_EQ(table[0].SecondValue, c.SecondValue);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    FillersAndWays, BulkPasses,
    ::testing::Combine(
        ::testing::Values(BulkFiller{"NulAndBlankLines", std::string(1, '\0'), "\r\n"},
                          BulkFiller{"TextAndSpaces", "abc", " "},
                          BulkFiller{"TabsAndSpaces", "\t \t\t", " \t \r\n\t\t"},
                          BulkFiller{
                              "BytesCloseToThoseSought",
                              std::string("\x00\x08\x09\x0B\x0C\x0E\x0F\x18\x19\x1B\x1F a", 13),
                              std::string("\x00\x09\x0A\x0D\x10\x19\x1B\x1F\x20\x0B", 10)}),
        ::testing::ValuesIn(WaysHere())),
    [](const ::testing::TestParamInfo<BulkPasses::ParamType>& test) {
      return std::string(std::get<0>(test.param).Name) + "_" + WayName(std::get<1>(test.param));
    });

// A failing read sets the error state wherever it comes: in a name, in the value lines of entry
// 10, and in a line that is passed over across buffers.
TEST(FailingRead, EndsTheReadingWithTheErrorState) {
  std::string ten;
  for (int k = 1; k <= 10; ++k) ten += Entry("P" + std::to_string(k), "1", "2");
  std::string lfOnly =
      Entry("One", "1", "2", "\n") + std::string(2 * ReadBufferSize + 808, 'x') + "\n";
  struct FailCase {
    const char* Name;
    std::string Bytes;
    std::uint64_t FailAt;
    ReadOutcome Outcome;
  };
  const FailCase cases[] = {
      {"at the first byte", ten, 0, ReadOutcome::CheckFailed},
      {"inside the name of entry 4", ten, ten.find("P4") + 1, ReadOutcome::CheckFailed},
      {"in the second value of entry 10", ten, ten.size() - 3, ReadOutcome::LastValuesFailed},
      {"in an LF line two buffers long", lfOnly, ReadBufferSize + 904, ReadOutcome::CheckFailed},
  };
  for (const FailCase& c : cases) {
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.Name) + ", chunk " + std::to_string(chunk));
      MemorySource source{c.Bytes, chunk, c.FailAt};
      ScoreReader reader;
      StartReading(reader, From(source));
      ScoreTable table;
      EXPECT_EQ(ReadScoreTable(reader, table), c.Outcome);
    }
  }
}

}  // namespace
}  // namespace scorefile
