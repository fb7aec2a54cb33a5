// The play server's two audio settings, "Resample Quality" and "Declick
// Size", kept in HKEY_CLASSES_ROOT\Software\Velmora\Vantor\VntPlayServer, and
// the clip audio converter that applies them: one resampler per clip, with the
// clip's volume, exponential fades and declick ramps.
#pragma once

#include <vector>

#include "VntPlayServer/media/audio_resampler.h"
#include "platform/win/types.h"

namespace vps {

inline constexpr int kDefaultResampleQuality = 1;
inline constexpr int kDefaultDeclickSize = 1764;
// The settings accepted: the four quality levels, and ramps of up to two
// seconds at 48 kHz.
inline constexpr int kMaxResampleQuality = 3;
inline constexpr int kMaxDeclickSize = 96000;

// Library hooks: at load, reads the settings (a missing, mistyped or out of
// range value keeps its default) and builds the declick ramps, with an idle
// resampler keeping the shared tables alive; at unload, writes both values
// back and releases the idle resampler.
void LoadAudioSettings();
void SaveAudioSettings();

// E_ACCESSDENIED while any clip converter is counted, E_INVALIDARG for a value
// out of range; both leave the settings unchanged. The quality takes effect
// with the next clip converter.
HRESULT SetResampleParam(LONG declick_size, LONG quality);
HRESULT GetResampleParam(LONG* declick_size, LONG* quality);
// Clip converters that own a resampler now.
LONG ClipConverterCount();

// Declick types of a super-clip's movie entries.
enum DeclickType { DeclickNone = 0, DeclickLeft = 1, DeclickRight = 2, DeclickBoth = 3 };

class ClipAudioConverter {
 public:
  ClipAudioConverter() = default;
  ~ClipAudioConverter() { Release(); }
  ClipAudioConverter(const ClipAudioConverter&) = delete;
  ClipAudioConverter& operator=(const ClipAudioConverter&) = delete;

  HRESULT Init(DWORD clip_bytes, const WAVEFORMATEX* input, DWORD rate, WORD channels, WORD bits, double volume,
               double fade_in, double fade_out, int declick);
  // Converts the whole frames that the clip still holds, the calls' bytes
  // taken as one stream: a frame split between two calls (a file's read
  // pieces need not end on frames) is kept and completed by the next call.
  HRESULT Convert(BYTE* data, DWORD bytes, BYTE** out_data, DWORD* out_bytes);
  HRESULT Flush(BYTE** out_data, DWORD* out_bytes);
  // Releases the resampler and uncounts the converter; safe to call twice.
  void Release();

 private:
  AudioResampler* resampler_ = nullptr;
  LONG in_frame_ = 1;
  LONG out_frame_ = 1;
  LONG remaining_ = 0;
  std::vector<BYTE> split_;   // the start of a frame the last call ended in
  std::vector<BYTE> joined_;  // that start and the next call's bytes
};

}  // namespace vps
