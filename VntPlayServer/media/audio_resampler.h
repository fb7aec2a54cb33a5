// Turns a clip's PCM audio into the playback FIFO's format: 8/16-bit, mono/
// stereo in any combination, a rate change through a Kaiser-windowed sinc
// polyphase FIR filter, the clip's gain, exponential or linear fades and
// S-shaped declick ramps at the clip's ends. The filter table, the 8-to-16-bit
// table and the declick ramps are shared by every resampler of the process
// and guarded by one process-wide lock: blocks are converted under its shared
// side, the tables rebuilt and the list of resamplers changed under its
// exclusive side.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mm/wave.h"
#include "platform/win/types.h"

namespace vps {

class AudioResampler {
 public:
  // A new resampler with one reference, or null when it cannot be made. The
  // first live resampler sets the shared state up (level-1 filter).
  static AudioResampler* Create();
  ULONG AddRef();
  // The last release frees the object; the last resampler of the process
  // frees the shared tables.
  ULONG Release();

  HRESULT SetFormats(const WAVEFORMATEX& input, const WAVEFORMATEX& output);
  void SetGain(double gain) { gain_ = static_cast<float>(gain); }
  void SetDeclick(int start, int end);
  void SetLength(double seconds);
  HRESULT SetFadeIn(double seconds, int shape, double start_level);
  HRESULT SetFadeOut(double seconds, int shape, double end_level);
  // S_OK, or E_OUTOFMEMORY when the histories cannot be made.
  HRESULT Reset();

  // Converts `frames` input frames. The block delivered is either the
  // caller's own buffer (changed in place) or the resampler's output buffer,
  // valid until the next call; it may be empty during the start-up skip.
  HRESULT Convert(BYTE* data, LONG frames, BYTE** out_data, LONG* out_frames);
  // The filter's tail: 0 with `delay` frames, or 1 with nothing (equal rates,
  // or already flushed since the last reset).
  HRESULT Flush(BYTE** out_data, LONG* out_frames);

  LONG Delay() const { return delay_; }
  double Ratio() const { return ratio_; }
  std::int64_t ClipLength() const { return clip_length_; }
  LONG RampLength() const { return ramp_length_; }

  // Shared operations. `SetQuality` redesigns the filter for a level and
  // resets every live resampler; `BuildDeclickRamps` (N) makes ramps of N
  // output frames (0 changes nothing).
  static HRESULT SetQuality(int level);
  static HRESULT BuildDeclickRamps(int size);
  static double BesselI0(double x);

  // What the shared state holds now, for the clip audio converter and tests.
  struct FilterInfo {
    int quality, phases, taps;
    float attenuation, passband;
    int declick_size;
    int instances;
  };
  static FilterInfo SharedInfo();
  // Coefficient `tap` of phase `phase` (prototype position phase + tap·P).
  static float Coefficient(int phase, int tap);
  static std::vector<float> DeclickRamp(bool up);

  // The forms of the rate-changing loop's inner products: the portable one,
  // and on x86-64 SSE2 (every such processor has it), which gives the same
  // samples. A new resampler runs the best form; tests choose.
  enum class Kernel { kPortable, kSse2 };
  static bool HasKernel(Kernel kernel);
  static Kernel BestKernel();
  // A form this build lacks runs the portable one.
  void UseKernel(Kernel kernel);

 private:
  AudioResampler() = default;
  ~AudioResampler() = default;
  struct Shared;
  friend struct Shared;

  HRESULT ResetLocked();
  HRESULT EnsureOutput(std::size_t bytes);
  HRESULT ConvertSameRate(BYTE* data, LONG frames, BYTE** out_data);
  // Runs input frames through the polyphase filter into the output buffer
  // from frame `at` on; returns the frames produced.
  HRESULT Polyphase(const BYTE* data, LONG frames, std::size_t at, std::size_t* produced);
  void PostProcess(BYTE* data, LONG frames);
  void ScaleFrame(BYTE* frame, double factor) const;

  // The last L - 1 input values of each history channel, oldest first, then
  // room to append before they are moved back to the front.
  std::vector<float> history_[2];
  std::size_t history_fill_ = 0;
  AudioResampler* next_ = nullptr;
  AudioResampler* prev_ = nullptr;
  std::int32_t refs_ = 1;
  int history_length_ = 0;
  WAVEFORMATEX in_{};
  WAVEFORMATEX out_{};
  LONG delay_ = 0;
  double ratio_ = 1.0;
  double phase_step_ = 0.0;
  double accumulator_ = 0.0;
  int out_frame_size_ = 0;
  int in_signature_ = 0;
  int out_signature_ = 0;
  std::vector<BYTE> output_;
  std::vector<BYTE> flush_input_;
  bool skipping_ = true;
  bool flushed_ = false;
  LONG skipped_ = 0;
  std::int64_t clip_length_ = 0;
  std::int64_t declick_position_ = 0;
  bool declick_start_ = false;
  bool declick_end_ = false;
  bool start_ramp_active_ = false;
  bool end_ramp_active_ = false;
  int ramp_length_ = 0;
  int ramp_index_ = 0;
  std::int64_t fade_in_length_ = 0;
  std::int64_t fade_out_start_ = 0;
  double fade_in_gain_ = 1.0;
  double fade_out_gain_ = 1.0;
  double fade_in_step_ = 0.0;
  double fade_out_step_ = 0.0;
  int fade_in_shape_ = 0;
  int fade_out_shape_ = 0;
  std::int64_t fade_in_position_ = 0;
  std::int64_t fade_out_position_ = 0;
  bool fade_in_active_ = true;
  bool fade_out_started_ = false;
  float gain_ = 1.0f;
  Kernel kernel_ = BestKernel();
};

}  // namespace vps
