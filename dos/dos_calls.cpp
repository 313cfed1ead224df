// The DOS calls that are more than a request: text written whole to a standard handle, and DOS's
// error codes in DOS's own words.
#include "dos/dos_calls.h"

#include <cstring>
#include <string_view>

#include "scorefile/file_layer.h"

namespace dos {

// Text goes out in one DOS write request, and error codes become words through a table or, failing
// that, a number. This overload measures a zero-terminated text and hands it to the one below.
bool WriteStandard(std::uint16_t handle, const char* text) {
  return WriteStandard(handle, text, strlen(text));
}

bool WriteStandard(std::uint16_t handle, const char* text, std::size_t length) {
  Registers r;
  r.AX = 0x4000;
  r.BX = handle;
  r.CX = static_cast<std::uint16_t>(length);
  // DOS reads the text at DS:DX and only the offset is given, so the text must lie in the data
  // segment.
  r.DX = OffsetOf(text);
  Dos(r);
  // DOS can take fewer bytes than asked without setting carry, as on a full disk, so the count in
  // AX is compared too.
  return !r.Carry && r.AX == length;
}

void ReasonFromError(scorefile::FailureReason& reason, std::uint16_t code) {
  struct Text {
    std::uint16_t Code;
    std::string_view Words;
  };
  // The file layer's Request turns a critical error into 19 plus its number, so critical error 2
  // arrives as 21, "Drive not ready".
  static constexpr Text Texts[] = {{2, "File not found"},       {3, "Path not found"},
                                   {4, "Too many open files"},  {5, "Access denied"},
                                   {6, "Invalid handle"},       {15, "Invalid drive"},
                                   {19, "Write protected"},     {20, "Unknown unit"},
                                   {21, "Drive not ready"},     {23, "Data error (CRC)"},
                                   {25, "Seek error"},          {26, "Unknown media type"},
                                   {27, "Sector not found"},    {29, "Write fault"},
                                   {30, "Read fault"},          {31, "General failure"},
                                   {32, "Sharing violation"},   {33, "Lock violation"},
                                   {34, "Invalid disk change"}, {39, "Insufficient disk space"}};
  for (const Text& text : Texts) {
    if (text.Code == code) {
      SetReason(reason, text.Words);
      return;
    }
  }
  char words[] = "DOS error 000";
  // Indexes 10 to 12 are the three zeros of the template; code 80 gives "DOS error 080".
  words[10] = static_cast<char>('0' + code / 100 % 10);
  words[11] = static_cast<char>('0' + code / 10 % 10);
  words[12] = static_cast<char>('0' + code % 10);
  SetReason(reason, words);
}

}  // namespace dos
