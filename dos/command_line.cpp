// The DOS command line: the words of the PSP's command tail, the folder operand entered with its
// drive, the operator's drive and folder kept and given back, and the answers' text.
#include <string>
#include <string_view>
#include <vector>

#include "dos/command_line.h"
#include "dos/dos_calls.h"
#include "dos/platform.h"
#include "scorefile/file_layer.h"

namespace dos {
namespace {

// The room for a drive's folder as INT 21h 47h writes it. DOS promises at most 64 bytes, but
// DOSBox gives the whole folder that it let the operator enter: up to 79 bytes, and up to 254 in
// the emulators that grew from it. Room for all of them, so that no answer runs past it.
constexpr std::size_t FolderRoom = 256;

// The drive and its folder when the program started, and the folder of the drive the operand
// names: DOS keeps a changed drive and folder after the program ends, so both are put back.
struct Place {
  std::uint8_t Drive = 0;              // 0 = A:
  char Folder[1 + FolderRoom] = "\\";  // "\" and the path DOS gives, from the root
};
Place Started;
bool OtherDrive = false;
Place Entered;  // the operand's drive as it was, when it is another drive
bool Moved = false;

void ReadPlace(Place& place, std::uint8_t drive) {
  place.Drive = drive;
  Registers r;
  r.AX = 0x4700;
  r.DX = static_cast<std::uint16_t>(drive + 1);
  r.SI = OffsetOf(place.Folder + 1);
  Dos(r);
  if (r.Carry) place.Folder[1] = '\0';
}

bool ChangeFolder(const char* path) {
  Registers r;
  r.AX = 0x3B00;
  r.DX = OffsetOf(path);
  Dos(r);
  return !r.Carry;
}

}  // namespace

// "C:\GAMES" and the drive's folder are set back: the drive's own folder first, then the drive.
void GiveBackPlace() {
  if (!Moved) return;
  Moved = false;
  char path[2 + sizeof Place::Folder];  // "C:" and the folder
  auto setOn = [&](const Place& place) {
    path[0] = static_cast<char>('A' + place.Drive);
    path[1] = ':';
    std::size_t k = 0;
    while (place.Folder[k] != '\0' && k + 3 < sizeof path) path[2 + k] = place.Folder[k], ++k;
    path[2 + k] = '\0';
    ChangeFolder(path);
  };
  if (OtherDrive) setOn(Entered);
  setOn(Started);
  DosCall(0x0E, 0, 0, 0, Started.Drive);
}

// Text for standard output or error, LF ending each line as CR LF.
bool WriteStandardText(bool toError, std::string_view text, std::string&) {
  const std::uint16_t handle = toError ? 2 : 1;
  bool whole = true;
  std::size_t from = 0;
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k < text.size() && text[k] != '\n') continue;
    whole = WriteStandard(handle, text.data() + from, k - from) && whole;
    if (k < text.size()) whole = WriteStandard(handle, "\r\n", 2) && whole;
    from = k + 1;
  }
  return whole;
}

// The words of the PSP's command tail (at 80h: its length, then the text up to a CR).
std::vector<std::string> CommandWords() {
  const std::uint16_t psp = PspSegment();
  auto tail = [&](std::size_t k) { return PeekByte(psp, static_cast<std::uint16_t>(0x80 + k)); };
  const std::size_t length = tail(0) < 127 ? tail(0) : 127;
  std::vector<std::string> words;
  std::string word;
  for (std::size_t k = 1; k <= length + 1; ++k) {
    const unsigned char byte = k <= length ? tail(k) : ' ';
    if (byte == '\r') break;
    if (byte == ' ' || byte == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(byte);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

namespace {

// DOS's own reason for a folder that cannot be entered.
std::string FolderReason(std::uint16_t code) {
  scorefile::FailureReason reason;
  ReasonFromError(reason, code);
  return std::string(scorefile::View(reason));
}

void KeepPlace() { ReadPlace(Started, Low(DosCall(0x19).AX)); }

}  // namespace

// The operand's drive first, then its folder on that drive; an empty operand names no folder.
bool EnterFolder(const std::string& operand, std::string& why) {
  KeepPlace();
  std::string folder = operand;
  std::uint16_t error = 0;
  Moved = true;
  if (folder.size() >= 2 && folder[1] == ':') {
    const char letter =
        folder[0] >= 'a' && folder[0] <= 'z' ? static_cast<char>(folder[0] - 32) : folder[0];
    const std::uint8_t drive = static_cast<std::uint8_t>(letter - 'A');
    DosCall(0x0E, 0, 0, 0, drive);
    if (letter < 'A' || letter > 'Z' || Low(DosCall(0x19).AX) != drive) {
      error = 15;  // invalid drive
    } else if (drive != Started.Drive) {
      OtherDrive = true;
      ReadPlace(Entered, drive);
    }
    folder.erase(0, 2);
  }
  if (error == 0 && !folder.empty()) {
    Registers r;
    r.AX = 0x3B00;
    r.DX = OffsetOf(folder.c_str());
    Dos(r);
    if (r.Carry) error = r.AX;
  } else if (error == 0 && operand.empty()) {
    error = 3;  // path not found
  }
  if (error == 0) return true;
  GiveBackPlace();
  why = FolderReason(error);
  return false;
}

void GiveBackMachine() {
  RestoreDosPlatform();
  GiveBackPlace();
}

}  // namespace dos
