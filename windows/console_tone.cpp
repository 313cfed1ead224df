// The tone as a generated wave: the sound calls looked up at the first tone, and one second of a
// square wave looped until it is stopped.
#include "windows/console_tone.h"

namespace windows {
namespace {

// The tone's wave: one second of 8-bit samples, played in a loop.
constexpr DWORD WaveRate = 22050;
constexpr unsigned char WaveHigh = 128 + 40, WaveLow = 128 - 40;

// The sound calls, looked up at the first tone: the program does not load the sound library
// unless it sounds (a console program that has it loaded no longer hears of logoff and shutdown).
struct WaveCalls {
  decltype(&waveOutOpen) Open = nullptr;
  decltype(&waveOutPrepareHeader) Prepare = nullptr;
  decltype(&waveOutWrite) Write = nullptr;
  decltype(&waveOutReset) Reset = nullptr;
  decltype(&waveOutUnprepareHeader) Unprepare = nullptr;
  decltype(&waveOutClose) Close = nullptr;
};

// A function of `module` by name, as the type it has.
template <typename Function>
void Look(HMODULE module, const char* name, Function& function) {
  // Through the one function type that every other converts from without a warning.
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The sound calls, or nullptr where the library or one of them is missing.
const WaveCalls* LoadWaveCalls() {
  static WaveCalls calls;
  static bool tried = false;
  static bool loaded = false;
  if (!tried) {
    tried = true;
    // From System32 only: a winmm.dll planted beside the program (or anywhere on the path) is
    // never loaded.
    if (const HMODULE winmm = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      Look(winmm, "waveOutOpen", calls.Open);
      Look(winmm, "waveOutPrepareHeader", calls.Prepare);
      Look(winmm, "waveOutWrite", calls.Write);
      Look(winmm, "waveOutReset", calls.Reset);
      Look(winmm, "waveOutUnprepareHeader", calls.Unprepare);
      Look(winmm, "waveOutClose", calls.Close);
      loaded = calls.Open && calls.Prepare && calls.Write && calls.Reset && calls.Unprepare &&
               calls.Close;
    }
  }
  return loaded ? &calls : nullptr;
}

}  // namespace

// A square wave at `hz` (the speaker's own form), one second of it looped: a whole number of
// periods, so that the loop has no seam. False when no sound device takes it.
bool StartWaveTone(WaveTone& tone, unsigned hz) {
  const WaveCalls* calls = LoadWaveCalls();
  if (calls == nullptr) return false;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = WaveRate;
  format.wBitsPerSample = 8;
  format.nBlockAlign = 1;
  format.nAvgBytesPerSec = WaveRate;
  if (calls->Open(&tone.Wave, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    tone.Wave = nullptr;
    return false;
  }
  if (!tone.Samples) tone.Samples = std::make_unique<unsigned char[]>(WaveRate);
  for (DWORD i = 0; i < WaveRate; ++i) {
    tone.Samples[i] =
        (static_cast<unsigned long long>(i) * 2 * hz / WaveRate) % 2 == 0 ? WaveHigh : WaveLow;
  }
  tone.Header = WAVEHDR{};
  tone.Header.lpData = reinterpret_cast<LPSTR>(tone.Samples.get());
  tone.Header.dwBufferLength = WaveRate;
  // The header is prepared with no flags, as waveOutPrepareHeader asks; the loop is set after.
  tone.Header.dwFlags = 0;
  if (calls->Prepare(tone.Wave, &tone.Header, sizeof tone.Header) != MMSYSERR_NOERROR) {
    calls->Close(tone.Wave);
    tone.Wave = nullptr;
    return false;
  }
  tone.Header.dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
  tone.Header.dwLoops = 0xFFFFFFFF;
  if (calls->Write(tone.Wave, &tone.Header, sizeof tone.Header) != MMSYSERR_NOERROR) {
    calls->Unprepare(tone.Wave, &tone.Header, sizeof tone.Header);
    calls->Close(tone.Wave);
    tone.Wave = nullptr;
    return false;
  }
  return true;
}

// Silences the wave at once.
void StopWaveTone(WaveTone& tone) {
  if (tone.Wave == nullptr) return;
  const WaveCalls* calls = LoadWaveCalls();
  calls->Reset(tone.Wave);
  calls->Unprepare(tone.Wave, &tone.Header, sizeof tone.Header);
  calls->Close(tone.Wave);
  tone.Wave = nullptr;
}

}  // namespace windows
