// The fuzz target over the score file's reading pass: any bytes at all, read in any chunk sizes and
// with every way of passing over bulk bytes that the build has, give the same table; a table read
// whole comes back the same from the old layout it stands for; and the new layout written from it
// is always taken for a file already converted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "scorefile/score_read.h"
#include "scorefile/score_write.h"

namespace {

using namespace scorefile;

struct Bytes {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Chunk;  // at most this many bytes per read
};

// Hands out the bytes at most Chunk at a time, as a file read in pieces would.
std::ptrdiff_t ReadBytes(void* context, std::uint8_t* buffer, std::size_t size,
                         std::uint64_t offset) {
  const Bytes& bytes = *static_cast<const Bytes*>(context);
  if (offset >= bytes.Size) return 0;
  std::size_t n = bytes.Size - static_cast<std::size_t>(offset);
  if (n > size) n = size;
  if (n > bytes.Chunk) n = bytes.Chunk;
  std::memcpy(buffer, bytes.Data + offset, n);
  return static_cast<std::ptrdiff_t>(n);
}

ReadOutcome Read(const std::uint8_t* data, std::size_t size, std::size_t chunk, ScoreTable& table) {
  Bytes bytes{data, size, chunk};
  static ScoreReader reader;  // its buffer is kept off the stack of every run
  StartReading(reader, ReadSource{ReadBytes, &bytes});
  return ReadScoreTable(reader, table);
}

// A broken property is a crash, so that the fuzzer keeps the input.
void Require(bool holds) {
  if (!holds) std::abort();
}

// A value line that reads back as `value`. Decimal stops at -2147483647, so the smallest value
// (which a "$80000000" line gives) can only be written in hexadecimal.
std::string_view ValueLine(std::int32_t value, std::array<char, MaxValueLength>& digits) {
  if (value == INT32_MIN) return "$80000000";
  return {digits.data(), FormatValue(value, digits)};
}

// The old layout of `table`: name, first and second value, each line ending in CR LF.
NewLayoutText OldLayout(const ScoreTable& table) {
  NewLayoutText text;
  std::array<char, MaxValueLength> digits;
  for (const ScoreEntry& entry : table) {
    AppendLine(text, View(entry.Name));
    AppendLine(text, ValueLine(entry.FirstValue, digits));
    AppendLine(text, ValueLine(entry.SecondValue, digits));
  }
  return text;
}

const std::uint8_t* AsBytes(const NewLayoutText& text) {
  return reinterpret_cast<const std::uint8_t*>(text.Bytes.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScoreTable whole{};
  const ReadOutcome outcome = Read(data, size, SIZE_MAX, whole);
  // Every CR and every LF ends a line, so no name holds one.
  for (const ScoreEntry& entry : whole) {
    Require(entry.Name.Length <= MaxNameLength);
    Require(View(entry.Name).find_first_of("\r\n") == std::string_view::npos);
  }

  // The fixed buffer refills at other places with other chunk sizes; nothing may change.
  const std::size_t chunk = size > 0 ? 1 + data[size - 1] % 64 : 1;
  for (const std::size_t pieces : {std::size_t{1}, chunk}) {
    ScoreTable table{};
    Require(Read(data, size, pieces, table) == outcome);
    Require(table == whole);
  }
  // The byte loop and each width of vectors stop at the same bytes.
  for (const detail::ScanWay way :
       {detail::ScanWay::Bytes, detail::ScanWay::Vectors16, detail::ScanWay::Vectors32}) {
    if (!detail::HasScanWay(way)) continue;
    detail::ScanWayInUse = way;
    ScoreTable table{};
    const ReadOutcome got = Read(data, size, SIZE_MAX, table);
    detail::ScanWayInUse = detail::ScanWay::Widest;
    Require(got == outcome);
    Require(table == whole);
  }
  if (outcome != ReadOutcome::Complete) return 0;

  const NewLayoutText old = OldLayout(whole);
  ScoreTable again{};
  Require(Read(AsBytes(old), old.Length, SIZE_MAX, again) == ReadOutcome::Complete);
  Require(again == whole);

  NewLayoutText converted;
  for (const ScoreEntry& entry : whole) AppendEntry(converted, entry, "03/05/2026");
  ScoreTable ignored{};
  Require(Read(AsBytes(converted), converted.Length, SIZE_MAX, ignored) ==
          ReadOutcome::CheckFailed);
  return 0;
}
