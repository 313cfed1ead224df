// What the conversion asks of the platform's file layer: the score file found, opened for the
// reading pass, and replaced whole. Each platform's file layer keeps the one open file's state.
#pragma once

#include <cstdint>
#include <string_view>

#include "scorefile/score_read.h"

namespace scorefile {

// The name the game gives its score file; the file layer matches it without regard to case.
inline constexpr std::string_view ScoreFileName = "scoredat.tlv";

enum class OpenStatus : std::uint8_t {
  Opened,     // the file is open; `source` reads it until CloseScoreFile
  NotOpened,  // there is none, or it is no regular file, or it cannot be opened
};

// Finds the score file in the current directory and opens it for reading from its first byte.
OpenStatus OpenScoreFile(ReadSource& source);
// Ends the reading pass; the file layer still knows where the file is, for ReplaceScoreFile.
void CloseScoreFile();
// Replaces the file last opened with `content`, so that a failure or a crash never loses it.
// False, with the old file untouched and nothing left beside it, when it cannot be done.
bool ReplaceScoreFile(std::string_view content);

}  // namespace scorefile
