// The reading pass over the old layout: the score table, the reader with its error state, and the
// reads. Nothing here touches the console or a file name; bytes come from a ReadSource.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scorefile {

inline constexpr std::size_t TableSize = 10;
inline constexpr std::size_t MaxNameLength = 40;
inline constexpr std::size_t MaxValueRun = 32;  // bytes of a value run that are converted
// The reader's whole memory for file bytes, and the size of each read: as large as the reads of a
// plain sequential copy, so that a huge file is read at the speed of the page cache. A build
// whose memory comes in smaller pieces (64 KiB segments) chooses its own size at compile time.
#ifndef TOLV_READ_BUFFER_SIZE
#define TOLV_READ_BUFFER_SIZE (std::size_t{128} * 1024)
#endif
inline constexpr std::size_t ReadBufferSize = TOLV_READ_BUFFER_SIZE;
static_assert(ReadBufferSize >= 64, "the reading pass needs a buffer of some size");

// An entry's name line: 0 to 40 bytes, kept byte for byte. Bytes past Length stay zero.
struct NameText {
  std::array<char, MaxNameLength> Bytes{};
  std::size_t Length = 0;
  bool operator==(const NameText&) const = default;
};

// The name's bytes.
std::string_view View(const NameText& name);

struct ScoreEntry {
  NameText Name;
  std::int32_t FirstValue = 0;
  std::int32_t SecondValue = 0;
  bool operator==(const ScoreEntry&) const = default;
};

// Entries 1 to 10 in file order (index 0 to 9).
using ScoreTable = std::array<ScoreEntry, TableSize>;

// Where the reader's bytes come from, in the manner of pread: up to `size` bytes at `offset` into
// `buffer`; the count read, 0 at the physical end, -1 on a failing read.
struct ReadSource {
  std::ptrdiff_t (*ReadAt)(void* context, std::uint8_t* buffer, std::size_t size,
                           std::uint64_t offset) = nullptr;
  void* Context = nullptr;
};

// The system's copy from the file's pages, which start on a cache line, runs several times slower
// on some processors into a buffer that starts a few bytes past one: a buffer of a plain
// sequential copy's size starts on a cache line. A 16-bit build's small buffer keeps its place.
inline constexpr std::size_t ReadBufferAlignment = ReadBufferSize >= 4096 ? 64 : 1;

// The reader of one score file: a fixed buffer over the source, the position, and the error state.
struct ScoreReader {
  ReadSource Source;
  alignas(ReadBufferAlignment) std::array<std::uint8_t, ReadBufferSize> Buffer;
  std::size_t Start = 0;         // next byte in Buffer
  std::size_t End = 0;           // one past the last byte in Buffer
  std::uint64_t NextOffset = 0;  // where the next fill of Buffer reads from
  bool PhysicalEnd = false;      // the source has said 0 once
  bool Error = false;            // the error state
};

// Makes `reader` ready at the source's first byte with the error state clear.
void StartReading(ScoreReader& reader, ReadSource source);

// Reports whether the error state is set, and clears it.
bool Check(ScoreReader& reader);

// Takes up to 40 bytes up to the line end or the end of text; the line end is not taken. CR LF,
// a CR alone and an LF alone each end a line, so that a file touched by an editor of another
// system, in one line or in all, reads as its lines stand.
void ReadName(ScoreReader& reader, NameText& name);

// Passes over the rest of the line and its line end.
void SkipLine(ScoreReader& reader);

// Passes over bytes 00h-20h, then converts the run of bytes above 20h that follows (first 32 used).
// An empty run gives 0; a run that is no valid number gives 0 and sets the error state.
void ReadValue(ScoreReader& reader, std::int32_t& value);

// Converts a run by the number syntax: optional sign, then decimal up to 2147483647, or "$" and hex
// digits fitting 32 bits, taken as two's complement. False when the run is no valid number.
bool ParseNumber(std::string_view run, std::int32_t& value);

// How the reading of the ten entries ended.
enum class ReadOutcome : std::uint8_t {
  Complete,          // all ten entries read with the error state clear
  CheckFailed,       // the check after a name read found the error state (entries 1 to 10)
  LastValuesFailed,  // the value lines of entry 10 left the error state set
};

// Reads entries 1 to 10 into `table`, checking after each name read and after the last entry.
ReadOutcome ReadScoreTable(ScoreReader& reader, ScoreTable& table);

namespace detail {

// The ways the passes over a line's rest and over the blanks before a value look at the bytes:
// one at a time, or 16 or 32 bytes at a time where the build and the processor have vectors of
// that width. The program takes the widest there is; tests take each in turn, since every way must
// give the same result.
enum class ScanWay : std::uint8_t { Widest, Bytes, Vectors16, Vectors32 };

// The way in use: Widest unless a test has chosen another.
extern ScanWay ScanWayInUse;

// Whether this build, on this processor, has `way`.
bool HasScanWay(ScanWay way);

}  // namespace detail

}  // namespace scorefile
