// The cursor, editing and function keys whose sequences the key decoders are tested with bunched
// together in one read: each pair of them, in both orders, must be two extended keys.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct KeySequence {
  const char* Name;
  const char* Bytes;
};

// The Linux console's sequences (its F1-F5 among them) and those of the common terminal types.
inline const std::vector<KeySequence>& ExtendedKeys() {
  static const std::vector<KeySequence> keys = {
      {"Up", "\x1b[A"},        {"LinuxF1", "\x1b[[A"},
      {"LinuxF5", "\x1b[[E"},  {"LinuxKeypadCentre", "\x1b[G"},
      {"Home", "\x1b[1~"},     {"Delete", "\x1b[3~"},
      {"F6", "\x1b[17~"},      {"XtermF1", "\x1bOP"},
      {"XtermHome", "\x1b[H"}, {"CtrlRight", "\x1b[1;5C"},
      {"ShiftTab", "\x1b[Z"},
  };
  return keys;
}

// Every ordered pair of ExtendedKeys, each as one run of bytes: "Up+LinuxF1" and its bytes.
inline std::vector<std::pair<std::string, std::string>> BunchedPairs() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const KeySequence& first : ExtendedKeys()) {
    for (const KeySequence& second : ExtendedKeys()) {
      pairs.emplace_back(std::string(first.Name) + "+" + second.Name,
                         std::string(first.Bytes) + second.Bytes);
    }
  }
  return pairs;
}

}  // namespace testsupport
