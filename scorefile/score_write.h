// The new layout's text: ten entries of name, date, first and second value, every line ending in CR
// LF. Built in a fixed buffer before anything is written to a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scorefile/score_read.h"

namespace scorefile {

inline constexpr std::size_t MaxDateLength = 11;   // MM/DD/ and a year of up to five digits
inline constexpr std::size_t MaxValueLength = 11;  // -2147483648
inline constexpr std::size_t MaxNewLayoutLength =
    TableSize * (MaxNameLength + MaxDateLength + 2 * MaxValueLength + std::size_t{4} * 2);

struct NewLayoutText {
  std::array<char, MaxNewLayoutLength> Bytes{};
  std::size_t Length = 0;
};

// The text's bytes.
std::string_view View(const NewLayoutText& text);

// `value` in decimal: "-" first when negative, no leading zeros, no "+", no blanks.
std::size_t FormatValue(std::int32_t value, std::array<char, MaxValueLength>& digits);

// Appends `line` and CR LF; a line that would overflow the text is cut to what fits.
void AppendLine(NewLayoutText& text, std::string_view line);

// Appends the four lines of one entry: its name, `date`, its first and its second value.
void AppendEntry(NewLayoutText& text, const ScoreEntry& entry, std::string_view date);

}  // namespace scorefile
