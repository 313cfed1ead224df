// The speaker's tone as a generated wave through the system's sound device: a square wave at the
// asked pitch, looped until it is stopped.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <memory>

namespace windows {

// One tone's sound device, header and samples; Wave is open while it sounds.
struct WaveTone {
  HWAVEOUT Wave = nullptr;
  WAVEHDR Header{};
  std::unique_ptr<unsigned char[]> Samples;
};

// Starts a tone of `hz` on `tone` (silent before). False when no sound device takes it.
bool StartWaveTone(WaveTone& tone, unsigned hz);
// Silences `tone` at once; nothing when it is silent.
void StopWaveTone(WaveTone& tone);

}  // namespace windows
