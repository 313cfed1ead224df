// The reading pass over the old layout: bytes through a fixed buffer, line ends, names and numbers.
#include "scorefile/score_read.h"

#include <cstring>

namespace scorefile {
namespace {

constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t Lf = 0x0A;
constexpr std::uint8_t EndOfTextByte = 0x1A;
constexpr std::uint8_t Blank = 0x20;  // bytes up to this one separate values

// Refills the buffer when it is used up; false at the physical end or on a failing read.
bool Fill(ScoreReader& reader) {
  if (reader.Start < reader.End) return true;
  if (reader.PhysicalEnd) return false;
  const std::ptrdiff_t got = reader.Source.ReadAt(reader.Source.Context, reader.Buffer.data(),
                                                  reader.Buffer.size(), reader.NextOffset);
  if (got < 0 || static_cast<std::size_t>(got) > reader.Buffer.size()) {
    // A failing read sets the error state and ends the read that met it as the end of text does.
    reader.Error = true;
    return false;
  }
  if (got == 0) {
    reader.PhysicalEnd = true;
    return false;
  }
  reader.Start = 0;
  reader.End = static_cast<std::size_t>(got);
  reader.NextOffset += static_cast<std::uint64_t>(got);
  return true;
}

// True for the bytes at which a pass over a line stops: the two line-end bytes and the end of text.
constexpr bool IsStop(std::uint8_t byte) {
  return byte == Cr || byte == Lf || byte == EndOfTextByte;
}

// True for the bytes at which the blanks before a value end: the value's first byte, and the end
// of text (1Ah is no blank, though it is below 20h).
constexpr bool IsValueStart(std::uint8_t byte) { return byte > Blank || byte == EndOfTextByte; }

// The two passes over bulk bytes, each a search for the first byte of one kind.
enum class Seek : std::uint8_t { LineStop, ValueStart };

template <Seek What>
constexpr bool Sought(std::uint8_t byte) {
  return What == Seek::LineStop ? IsStop(byte) : IsValueStart(byte);
}

#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON)) && !defined(TOLV_SCAN_PORTABLE)
#define TOLV_SCAN_VECTORS 1
// A huge file is mostly bytes that are not sought, and a search for each kind of byte over each
// buffer costs that many times the memory traffic of one: the bulk is passed over in one pass that
// looks for every sought byte at once, a vector of bytes at a time. Where the processor has no
// vector unit (the 16-bit build) the byte loop alone does it.
using Block16 = std::uint8_t __attribute__((vector_size(16)));
// The bytes of a group of four blocks at the widest: what a stop of the vector pass leaves to the
// byte loop at most.
constexpr std::size_t GroupSize = std::size_t{4} * 32;

// Whether a block has a bit set: its words or'ed together, which the compiler does in a few
// vector instructions.
template <typename Block>
[[gnu::always_inline]] inline bool AnyBitSet(Block block) {
  std::uint64_t words[sizeof(Block) / 8];
  std::memcpy(words, &block, sizeof words);
  std::uint64_t any = 0;
  for (const std::uint64_t word : words) any |= word;
  return any != 0;
}

// Passes over the groups of four blocks from `i` on that cannot hold a sought byte; returns where
// the first group that may hold one begins, or where the bytes left are too few for a whole group.
// The test is loose so that it costs two operations a block: it lets through a few bytes that are
// not sought (the caller looks at such a group byte by byte and goes on), but never one that is;
// and never the bytes that a huge file is made of: NUL, tabs, spaces and text in a line's rest,
// and those with line ends among the blanks before a value.
template <Seek What, typename Block, bool (*Any)(Block)>
[[gnu::always_inline]] inline std::size_t PassClearBlocks(const std::uint8_t* bytes, std::size_t i,
                                                          std::size_t end) {
  constexpr std::size_t Width = sizeof(Block), Step = 4 * Width;
  for (; end - i >= Step; i += Step) {
    Block a, b, c, d;
    std::memcpy(&a, bytes + i, Width);
    std::memcpy(&b, bytes + i + Width, Width);
    std::memcpy(&c, bytes + i + 2 * Width, Width);
    std::memcpy(&d, bytes + i + 3 * Width, Width);
    Block maybe;
    if constexpr (What == Seek::LineStop) {
      // 0Ah, 0Dh and 1Ah lie in 0Ah-1Ah, as no NUL, tab, space or text byte does: less 0Ah (a
      // byte below it wraps round to the top), such a byte is at most 10h, and so is the least
      // of the four blocks' bytes in its lane.
      a -= Lf, b -= Lf, c -= Lf, d -= Lf;
      a = a < b ? a : b;
      c = c < d ? c : d;
      a = a < c ? a : c;
      maybe = (Block)(a <= EndOfTextByte - Lf);
    } else {
      // A byte above 20h makes the greatest in its lane above 20h; 1Ah has bit 10h set, as of
      // the other blanks only 10h-1Fh do.
      const Block any = a | b | c | d;
      a = a > b ? a : b;
      c = c > d ? c : d;
      a = a > c ? a : c;
      maybe = (Block)(a > Blank) | (any & 0x10);
    }
    if (Any(maybe)) break;
  }
  return i;
}

template <Seek What>
std::size_t PassClear16(const std::uint8_t* bytes, std::size_t i, std::size_t end) {
  return PassClearBlocks<What, Block16, AnyBitSet<Block16>>(bytes, i, end);
}

#if defined(__x86_64__)
// Where the processor has 32-byte vectors, the same pass at twice the width: on such a machine
// the library's own searches use them, and a pass of 16 bytes at a time would lose to them.
// The vectors are handed by value only between this file's own functions: GCC's note on the ABI
// of such a parameter is off for the file (scorefile/CMakeLists.txt says why).
using Block32 = std::uint8_t __attribute__((vector_size(32)));
using Words32 = long long __attribute__((vector_size(32)));

// One instruction where the words or'ed together take five.
[[gnu::target("avx2")]] inline bool AnyBitSet32(Block32 block) {
  return !__builtin_ia32_ptestz256((Words32)block, (Words32)block);
}

template <Seek What>
[[gnu::target("avx2")]] std::size_t PassClear32(const std::uint8_t* bytes, std::size_t i,
                                                std::size_t end) {
  return PassClearBlocks<What, Block32, AnyBitSet32>(bytes, i, end);
}

bool HasVectors32() { return __builtin_cpu_supports("avx2"); }

template <Seek What>
std::size_t PassClear(const std::uint8_t* bytes, std::size_t i, std::size_t end) {
  const bool wide = (detail::ScanWayInUse == detail::ScanWay::Widest ||
                     detail::ScanWayInUse == detail::ScanWay::Vectors32) &&
                    HasVectors32();
  return wide ? PassClear32<What>(bytes, i, end) : PassClear16<What>(bytes, i, end);
}
#else
bool HasVectors32() { return false; }

template <Seek What>
std::size_t PassClear(const std::uint8_t* bytes, std::size_t i, std::size_t end) {
  return PassClear16<What>(bytes, i, end);
}
#endif
#endif

// Where in bytes[from, end) the first sought byte stands; `end` when none does. A group of blocks
// that the vector pass stops at is looked at byte by byte, and the pass goes on after it when it
// held no sought byte; so are the bytes left after the last whole group.
template <Seek What>
std::size_t FirstSought(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
  std::size_t i = from;
  for (;;) {
    std::size_t groupEnd = end;
#if defined(TOLV_SCAN_VECTORS)
    if (detail::ScanWayInUse != detail::ScanWay::Bytes) {
      i = PassClear<What>(bytes, i, end);
      if (end - i > GroupSize) groupEnd = i + GroupSize;
    }
#endif
    for (; i < groupEnd; ++i) {
      if (Sought<What>(bytes[i])) return i;
    }
    if (i == end) return end;
  }
}

// Passes over the bytes before the next sought one, buffer after buffer; false when the end of
// the file (or a failing read) came first.
template <Seek What>
bool PassTo(ScoreReader& reader) {
  for (;;) {
    if (!Fill(reader)) return false;
    reader.Start = FirstSought<What>(reader.Buffer.data(), reader.Start, reader.End);
    if (reader.Start < reader.End) return true;
  }
}

// The next byte of the text without taking it, or -1 at the end of text (or a failing read).
int Peek(ScoreReader& reader) {
  if (!Fill(reader)) return -1;
  const std::uint8_t byte = reader.Buffer[reader.Start];
  return byte == EndOfTextByte ? -1 : byte;
}

// Takes the byte that Peek has just shown.
void Take(ScoreReader& reader) { ++reader.Start; }

}  // namespace

namespace detail {

ScanWay ScanWayInUse = ScanWay::Widest;

bool HasScanWay(ScanWay way) {
  switch (way) {
    case ScanWay::Widest:  // NOLINT(bugprone-branch-clone): Vectors16's answer is the build's
    case ScanWay::Bytes:
      return true;
#if defined(TOLV_SCAN_VECTORS)
    case ScanWay::Vectors16:
      return true;
    case ScanWay::Vectors32:
      return HasVectors32();
#else
    case ScanWay::Vectors16:
    case ScanWay::Vectors32:
      return false;
#endif
  }
  return false;
}

}  // namespace detail

std::string_view View(const NameText& name) { return {name.Bytes.data(), name.Length}; }

void StartReading(ScoreReader& reader, ReadSource source) {
  reader.Source = source;
  reader.Start = reader.End = 0;
  reader.NextOffset = 0;
  reader.PhysicalEnd = false;
  reader.Error = false;
}

bool Check(ScoreReader& reader) {
  const bool wasSet = reader.Error;
  reader.Error = false;
  return wasSet;
}

void ReadName(ScoreReader& reader, NameText& name) {
  name = NameText{};
  if (reader.Error) return;
  while (name.Length < MaxNameLength) {
    const int byte = Peek(reader);
    if (byte < 0 || byte == Cr || byte == Lf) return;
    name.Bytes[name.Length++] = static_cast<char>(byte);
    Take(reader);
  }
}

void SkipLine(ScoreReader& reader) {
  if (reader.Error) return;
  // Most of a long line is neither a line end nor the end of text: pass over it in bulk.
  if (!PassTo<Seek::LineStop>(reader)) return;
  const int byte = Peek(reader);
  if (byte < 0) return;
  Take(reader);
  // An LF right after a CR belongs to the CR's line end; an LF after an LF ends a line of its own.
  if (byte == Cr && Peek(reader) == Lf) Take(reader);
}

void ReadValue(ScoreReader& reader, std::int32_t& value) {
  value = 0;
  if (reader.Error) return;
  // Blank lines before a value may be many: they are passed over in bulk, as a line's rest is.
  PassTo<Seek::ValueStart>(reader);
  int byte = Peek(reader);
  char run[MaxValueRun];
  std::size_t length = 0;
  while (byte > Blank) {
    if (length < MaxValueRun) run[length++] = static_cast<char>(byte);
    Take(reader);
    byte = Peek(reader);
  }
  if (reader.Error || length == 0) return;
  if (!ParseNumber({run, length}, value)) {
    value = 0;
    reader.Error = true;
  }
}

bool ParseNumber(std::string_view run, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < run.size() && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
  std::uint64_t magnitude = 0;
  if (i < run.size() && run[i] == '$') {
    ++i;
    if (i == run.size()) return false;
    for (; i < run.size(); ++i) {
      const char c = run[i];
      unsigned digit;
      if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else return false;
      magnitude = magnitude * 16 + digit;
      if (magnitude > 0xFFFFFFFFu) return false;
    }
  } else {
    if (i == run.size()) return false;
    for (; i < run.size(); ++i) {
      const char c = run[i];
      if (c < '0' || c > '9') return false;
      magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
      if (magnitude > 2147483647u) return false;
    }
  }
  // The 32 bits are a two's-complement value and "-" negates it, both modulo 2^32: -$80000000
  // stays -2147483648 instead of overflowing.
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  value = static_cast<std::int32_t>(bits);
  return true;
}

ReadOutcome ReadScoreTable(ScoreReader& reader, ScoreTable& table) {
  for (ScoreEntry& entry : table) {
    ReadName(reader, entry.Name);
    SkipLine(reader);
    // This check also catches what the value reads of the entry before left behind.
    if (Check(reader)) return ReadOutcome::CheckFailed;
    ReadValue(reader, entry.FirstValue);
    SkipLine(reader);
    ReadValue(reader, entry.SecondValue);
    SkipLine(reader);
  }
  if (Check(reader)) return ReadOutcome::LastValuesFailed;
  return ReadOutcome::Complete;
}

}  // namespace scorefile
