// The new layout's text: lines in CR LF and values in plain decimal.
#include "scorefile/score_write.h"

#include <algorithm>

namespace scorefile {

std::string_view View(const NewLayoutText& text) { return {text.Bytes.data(), text.Length}; }

std::size_t FormatValue(std::int32_t value, std::array<char, MaxValueLength>& digits) {
  // The magnitude in 64 bits, so that -2147483648 has one too.
  std::int64_t magnitude = value;
  std::size_t length = 0;
  if (magnitude < 0) {
    digits[length++] = '-';
    magnitude = -magnitude;
  }
  char reversed[10];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) digits[length++] = reversed[--count];
  return length;
}

void AppendLine(NewLayoutText& text, std::string_view line) {
  const std::size_t room = text.Bytes.size() - text.Length;
  if (room < 2) return;
  const std::size_t taken = std::min(line.size(), room - 2);
  std::copy_n(line.data(), taken, text.Bytes.data() + text.Length);
  text.Length += taken;
  text.Bytes[text.Length++] = '\r';
  text.Bytes[text.Length++] = '\n';
}

void AppendEntry(NewLayoutText& text, const ScoreEntry& entry, std::string_view date) {
  std::array<char, MaxValueLength> digits;
  AppendLine(text, View(entry.Name));
  AppendLine(text, date.substr(0, MaxDateLength));
  AppendLine(text, {digits.data(), FormatValue(entry.FirstValue, digits)});
  AppendLine(text, {digits.data(), FormatValue(entry.SecondValue, digits)});
}

}  // namespace scorefile
