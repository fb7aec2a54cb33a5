#include "VntPlayServer/media/audio_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <shared_mutex>

namespace vps {
namespace {

struct Quality {
  int phases;
  float attenuation;
  float passband;
};

Quality QualityOf(int level) {
  switch (level) {
    case 0: return {100, 60.0f, 70.0f};
    case 2: return {500, 100.0f, 90.0f};
    case 3: return {1000, 143.0f, 95.0f};
    default: return {100, 60.0f, 85.0f};
  }
}

// Room appended to the histories: values are added there and the last L - 1
// moved back to the front when it is used up.
constexpr std::size_t kHistoryRoom = 1024;

// Truncation toward zero of a value that may lie far outside any sample range.
inline int Trunc(double x) {
  if (x >= 2.0e9) return 2000000000;
  if (x <= -2.0e9) return -2000000000;
  return static_cast<int>(x);
}
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline std::int16_t Get16(const BYTE* p) {
  std::int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Put16(BYTE* p, int v) {
  const std::int16_t s = static_cast<std::int16_t>(v);
  std::memcpy(p, &s, 2);
}

bool Supported(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec != 0;
}

}  // namespace

struct AudioResampler::Shared {
  std::shared_mutex lock;
  int instances = 0;
  AudioResampler* head = nullptr;
  int quality = 0;
  int phases = 0;
  int taps = 0;
  float attenuation = 0.0f;
  float passband = 0.0f;
  // Per phase, its taps in reverse order (tap L - 1 first), so that a phase
  // is one plain dot product with the history window, oldest value first.
  std::vector<float> kernel;
  std::int16_t to16[256] = {};
  int declick_size = 0;
  std::vector<float> up, down;

  // Never destroyed: the module's detach hook releases the idle resampler,
  // at process exit after the static destructors. It lives in the library's
  // own storage, so unloading the library leaves nothing behind; its tables
  // are freed with the last resampler.
  static Shared& Get() {
    alignas(Shared) static unsigned char storage[sizeof(Shared)];
    static Shared& shared = *new (storage) Shared;
    return shared;
  }

  HRESULT DesignFilter(int level) {
    const Quality q = QualityOf(level);
    quality = level;
    kernel.clear();
    kernel.shrink_to_fit();
    phases = q.phases;
    attenuation = q.attenuation;
    passband = q.passband;
    const double P = phases, A = attenuation, F = passband;
    const double dw = (200.0 - F) / (200.0 * P) - F / (200.0 * P);
    double beta = 0.0;
    if (A >= 50.0)
      beta = 0.1102 * (A - 8.71);
    else if (A >= 21.0)
      beta = 0.5842 * std::pow(A - 21.0, 0.4) + 0.07886 * (A - 21.0);
    const long n = static_cast<long>((A - 8.0) / (28.72 * dw));
    int L = static_cast<int>((2 * n + 1) / phases);
    if (L % 2 == 0) ++L;
    taps = L;
    const long M = static_cast<long>(L) * phases / 2;
    std::vector<float> proto;
    try {
      proto.assign(static_cast<std::size_t>(L) * phases, 0.0f);
      kernel.assign(proto.size(), 0.0f);
    } catch (const std::bad_alloc&) {
      taps = 0;
      return E_OUTOFMEMORY;
    }
    const double i0beta = AudioResampler::BesselI0(beta);
    for (long k = M - 1; k >= 1; --k) {
      const double r = static_cast<double>(k) / M;
      const double w = AudioResampler::BesselI0(beta * std::sqrt(1.0 - r * r)) / i0beta;
      const double x = std::numbers::pi * k;
      const double sinc = P * std::sin(x / P) / x;
      proto[M - k] = static_cast<float>(w * sinc);
    }
    proto[M] = 1.0f;
    for (long i = 1; i <= M - 1; ++i) proto[M + i] = proto[M - i];
    for (int p = 0; p < phases; ++p)
      for (int t = 0; t < L; ++t) kernel[static_cast<std::size_t>(p) * L + (L - 1 - t)] = proto[p + static_cast<std::size_t>(t) * phases];
    return S_OK;
  }

  HRESULT Ramps(int n) {
    if (n <= 0) return S_OK;
    std::vector<float> u, d;
    try {
      u.resize(n);
      d.resize(n);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const int h = n / 2;
    const double e = n - (n % 2);
    const double i0 = AudioResampler::BesselI0(8.96);
    double sum = 0.0;
    std::vector<double> running(n);
    for (int v = -h; v <= n - h - 1; ++v) {
      // A ramp of one frame has no width to shape (e = 0): its one weight is 1.
      double t = e > 0 ? 1.0 - 4.0 * v * v / (e * e) : 1.0;
      if (t < 0.0) t = 0.0;
      sum += AudioResampler::BesselI0(8.96 * std::sqrt(t)) / i0;
      running[v + h] = sum;
    }
    for (int i = 0; i < n; ++i) u[i] = static_cast<float>(running[i] / sum);
    for (int i = 0; i < n; ++i) d[i] = u[n - 1 - i];
    declick_size = n;
    up = std::move(u);
    down = std::move(d);
    return S_OK;
  }

  void Free() {
    // Swapped out, so that their memory goes too (assigning {} keeps it).
    std::vector<float>().swap(kernel);
    std::vector<float>().swap(up);
    std::vector<float>().swap(down);
    phases = taps = declick_size = 0;
    attenuation = passband = 0.0f;
  }
};

double AudioResampler::BesselI0(double x) {
  double sum = 1.0, term = 1.0, k = 0.0;
  for (;;) {
    k += 2.0;
    term = term * x * x / (k * k);
    sum += term;
    if (term <= 1e-7 * sum) break;
  }
  return sum;
}

AudioResampler* AudioResampler::Create() {
  auto* r = new (std::nothrow) AudioResampler;
  if (!r) return nullptr;
  Shared& s = Shared::Get();
  std::unique_lock guard(s.lock);
  if (s.instances == 0) {
    s.Free();
    if (FAILED(s.DesignFilter(1))) {
      delete r;
      return nullptr;
    }
    for (int i = 0; i < 256; ++i) s.to16[i] = static_cast<std::int16_t>((i - 128) * 256);
  }
  ++s.instances;
  r->next_ = s.head;
  if (s.head) s.head->prev_ = r;
  s.head = r;
  return r;
}

ULONG AudioResampler::AddRef() {
  std::unique_lock guard(Shared::Get().lock);
  return static_cast<ULONG>(++refs_);
}

ULONG AudioResampler::Release() {
  Shared& s = Shared::Get();
  std::unique_lock guard(s.lock);
  const ULONG left = static_cast<ULONG>(--refs_);
  if (left != 0) return left;
  if (prev_) prev_->next_ = next_;
  if (next_) next_->prev_ = prev_;
  if (s.head == this) s.head = next_;
  if (--s.instances == 0) s.Free();
  guard.unlock();
  delete this;
  return 0;
}

HRESULT AudioResampler::SetQuality(int level) {
  Shared& s = Shared::Get();
  std::unique_lock guard(s.lock);
  HRESULT hr = s.DesignFilter(level);
  for (AudioResampler* r = s.head; r; r = r->next_) {
    const HRESULT reset = r->ResetLocked();
    if (SUCCEEDED(hr)) hr = reset;
  }
  return hr;
}

HRESULT AudioResampler::BuildDeclickRamps(int size) {
  Shared& s = Shared::Get();
  std::unique_lock guard(s.lock);
  return s.Ramps(size);
}

AudioResampler::FilterInfo AudioResampler::SharedInfo() {
  Shared& s = Shared::Get();
  std::shared_lock guard(s.lock);
  return {s.quality, s.phases, s.taps, s.attenuation, s.passband, s.declick_size, s.instances};
}

float AudioResampler::Coefficient(int phase, int tap) {
  Shared& s = Shared::Get();
  std::shared_lock guard(s.lock);
  if (phase < 0 || phase >= s.phases || tap < 0 || tap >= s.taps) return 0.0f;
  return s.kernel[static_cast<std::size_t>(phase) * s.taps + (s.taps - 1 - tap)];
}

std::vector<float> AudioResampler::DeclickRamp(bool up) {
  Shared& s = Shared::Get();
  std::shared_lock guard(s.lock);
  return up ? s.up : s.down;
}

HRESULT AudioResampler::SetFormats(const WAVEFORMATEX& input, const WAVEFORMATEX& output) {
  if (!Supported(input) || !Supported(output)) return E_INVALIDARG;
  std::shared_lock guard(Shared::Get().lock);
  in_ = input;
  out_ = output;
  in_signature_ = input.nChannels + input.wBitsPerSample;
  out_signature_ = output.nChannels + output.wBitsPerSample;
  out_frame_size_ = output.nChannels * output.wBitsPerSample / 8;
  history_length_ = -1;  // reallocated by the reset below
  return ResetLocked();
}

void AudioResampler::SetDeclick(int start, int end) {
  declick_start_ = start != 0;
  declick_end_ = end != 0;
}

void AudioResampler::SetLength(double seconds) {
  const int n = SharedInfo().declick_size;
  const double frames = out_.nSamplesPerSec * seconds + 0.5;
  clip_length_ = frames > 0 ? (frames < 9.0e18 ? static_cast<std::int64_t>(frames) : INT64_MAX) : 0;
  ramp_length_ = clip_length_ >= 2 * static_cast<std::int64_t>(n) ? n : static_cast<int>(clip_length_ / 2);
}

namespace {
std::int64_t FadeLength(DWORD rate, double seconds, std::int64_t clip) {
  const double frames = rate * seconds + 0.5;
  const std::int64_t n = frames > 0 ? (frames < 9.0e18 ? static_cast<std::int64_t>(frames) : INT64_MAX) : 0;
  return std::min(n, clip);
}
}  // namespace

HRESULT AudioResampler::SetFadeIn(double seconds, int shape, double start_level) {
  fade_in_shape_ = shape == 1 ? 1 : 0;
  fade_in_length_ = FadeLength(out_.nSamplesPerSec, seconds, clip_length_);
  if (fade_in_length_ <= 0) return S_OK;
  const double n = static_cast<double>(fade_in_length_);
  if (fade_in_shape_ == 0) {
    fade_in_gain_ = start_level;
    fade_in_step_ = (1.0 - start_level) / n;
  } else {
    const double s = std::max(start_level, std::ldexp(1.0, -15));
    fade_in_gain_ = s;
    fade_in_step_ = std::exp(std::log(1.0 / s) / n);
  }
  return S_OK;
}

HRESULT AudioResampler::SetFadeOut(double seconds, int shape, double end_level) {
  fade_out_shape_ = shape == 1 ? 1 : 0;
  const std::int64_t length = FadeLength(out_.nSamplesPerSec, seconds, clip_length_);
  fade_out_start_ = clip_length_ - length;
  fade_out_gain_ = 1.0;
  if (length <= 0) return S_OK;
  const double n = static_cast<double>(length);
  if (fade_out_shape_ == 0) {
    fade_out_step_ = (end_level - 1.0) / n;
  } else {
    const double e = std::max(end_level, std::ldexp(1.0, -15));
    fade_out_step_ = std::exp(std::log(e) / n);
  }
  return S_OK;
}

HRESULT AudioResampler::Reset() {
  std::shared_lock guard(Shared::Get().lock);
  return ResetLocked();
}

HRESULT AudioResampler::ResetLocked() {
  const Shared& s = Shared::Get();
  if (in_.nSamplesPerSec && out_.nSamplesPerSec)
    ratio_ = static_cast<double>(out_.nSamplesPerSec) / in_.nSamplesPerSec;
  phase_step_ = s.phases / ratio_;
  // Kept to a 32-bit count: an output rate millions of times the input's would pass it.
  delay_ = static_cast<LONG>(std::min((s.taps * ratio_ + 1.0) * 0.5, 2147483647.0));
  accumulator_ = 0.0;
  try {
    const std::size_t size = static_cast<std::size_t>(std::max(s.taps - 1, 0)) + kHistoryRoom;
    for (int c = 0; c < 2; ++c) {
      const bool used = c == 0 || out_.nChannels == 2;
      if (!used) {
        history_[c] = {};
      } else if (history_length_ != s.taps || history_[c].size() != size) {
        history_[c].assign(size, 0.0f);
      } else {
        std::fill(history_[c].begin(), history_[c].end(), 0.0f);
      }
    }
  } catch (const std::bad_alloc&) {
    history_[0] = {};
    history_[1] = {};
    history_length_ = -1;
    return E_OUTOFMEMORY;
  }
  history_length_ = s.taps;
  history_fill_ = static_cast<std::size_t>(std::max(s.taps - 1, 0));
  skipping_ = true;
  skipped_ = 0;
  flush_input_ = {};
  output_ = {};
  flushed_ = false;
  declick_position_ = 0;
  ramp_index_ = 0;
  end_ramp_active_ = false;
  start_ramp_active_ = declick_start_;
  fade_in_position_ = 0;
  fade_out_position_ = 0;
  fade_in_active_ = true;
  fade_out_started_ = false;
  return S_OK;
}

HRESULT AudioResampler::EnsureOutput(std::size_t bytes) {
  if (bytes <= output_.size()) return S_OK;
  try {
    output_.resize(bytes, 0);  // keeps what the flush has made so far
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT AudioResampler::ConvertSameRate(BYTE* data, LONG frames, BYTE** out_data) {
  const int ic = in_.nChannels, oc = out_.nChannels;
  const bool in16 = in_.wBitsPerSample == 16, out16 = out_.wBitsPerSample == 16;
  const int in_size = in_.nBlockAlign ? in_.nBlockAlign : ic * in_.wBitsPerSample / 8;
  const float g = gain_;
  auto scale8 = [g](int v) { return Clamp(Trunc((v - 128) * static_cast<double>(g)), -128, 127) + 128; };
  auto scale16 = [g](int v) { return Clamp(Trunc(v * static_cast<double>(g)), -32768, 32767); };

  if (in_signature_ == out_signature_) {
    if (g != 1.0f) {
      const std::size_t samples = static_cast<std::size_t>(frames) * ic;
      for (std::size_t i = 0; i < samples; ++i) {
        if (in16)
          Put16(data + 2 * i, scale16(Get16(data + 2 * i)));
        else
          data[i] = static_cast<BYTE>(scale8(data[i]));
      }
    }
    *out_data = data;
    return S_OK;
  }
  if (HRESULT hr = EnsureOutput(static_cast<std::size_t>(frames) * out_frame_size_); FAILED(hr)) return hr;
  const std::int16_t* to16 = Shared::Get().to16;
  for (LONG f = 0; f < frames; ++f) {
    const BYTE* in = data + static_cast<std::size_t>(f) * in_size;
    BYTE* out = output_.data() + static_cast<std::size_t>(f) * out_frame_size_;
    int v[2];  // in the output's format
    if (ic == 2 && oc == 1) {
      if (!in16)
        v[0] = out16 ? (to16[in[0]] + to16[in[1]]) / 2 : (in[0] + in[1]) / 2;
      else
        v[0] = out16 ? (Get16(in) + Get16(in + 2)) / 2 : (Get16(in) + Get16(in + 2)) / 512 + 128;
    } else {
      for (int c = 0; c < ic; ++c) {
        if (in16)
          v[c] = out16 ? Get16(in + 2 * c) : Get16(in + 2 * c) / 256 + 128;
        else
          v[c] = out16 ? to16[in[c]] : in[c];
      }
      if (ic == 1) v[1] = v[0];
    }
    for (int c = 0; c < oc; ++c) {
      if (out16)
        Put16(out + 2 * c, g != 1.0f ? scale16(v[c]) : v[c]);
      else
        out[c] = static_cast<BYTE>(g != 1.0f ? scale8(v[c]) : v[c]);
    }
  }
  *out_data = output_.data();
  return S_OK;
}

namespace {

// One rate-changing loop per input bits, output bits and channel layout.
struct PolyphaseState {
  const float* kernel;
  int phases;
  int taps;
  double step;
  double* accumulator;
  float* history[2];
  std::size_t* fill;
  std::size_t room;  // size of each history array
  float gain;
  BYTE* out;
};

inline float Dot(const float* k, const float* h, int n) {
  float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    a0 += k[i] * h[i];
    a1 += k[i + 1] * h[i + 1];
    a2 += k[i + 2] * h[i + 2];
    a3 += k[i + 3] * h[i + 3];
  }
  for (; i < n; ++i) a0 += k[i] * h[i];
  return (a0 + a1) + (a2 + a3);
}

template <bool In16, bool Out16, int InCh, int OutCh>
std::size_t RunPolyphase(PolyphaseState& st, const BYTE* data, LONG frames) {
  constexpr int kHist = (InCh == 2 && OutCh == 2) ? 2 : 1;
  constexpr int kInSize = InCh * (In16 ? 2 : 1);
  constexpr int kOutSize = OutCh * (Out16 ? 2 : 1);
  const int L = st.taps;
  const std::size_t keep = static_cast<std::size_t>(L - 1);
  BYTE* out = st.out;
  double acc = *st.accumulator;
  std::size_t fill = *st.fill;
  for (LONG f = 0; f < frames; ++f) {
    const BYTE* in = data + static_cast<std::size_t>(f) * kInSize;
    float x[2];
    if constexpr (In16) {
      if constexpr (InCh == 1) {
        x[0] = Get16(in);
      } else if constexpr (kHist == 2) {
        x[0] = Get16(in);
        x[1] = Get16(in + 2);
      } else {
        x[0] = static_cast<float>(Get16(in) + Get16(in + 2)) / 2.0f;
      }
    } else {
      if constexpr (InCh == 1) {
        x[0] = static_cast<float>(in[0] - 128);
      } else if constexpr (kHist == 2) {
        x[0] = static_cast<float>(in[0] - 128);
        x[1] = static_cast<float>(in[1] - 128);
      } else {
        x[0] = static_cast<float>(in[0] + in[1] - 256) / 2.0f;
      }
    }
    for (int c = 0; c < kHist; ++c) st.history[c][fill] = x[c];
    // While the nearest phase is below P: the test in floating point, equal to
    // the truncated phase's for every value the walk meets, so that a step
    // beyond any integer's range cannot make a phase outside the table.
    for (; acc + 0.5 < st.phases; acc += st.step) {
      const float* kernel = st.kernel + static_cast<std::size_t>(acc + 0.5) * L;
      for (int c = 0; c < kHist; ++c) {
        const float y = Dot(kernel, st.history[c] + fill - keep, L) * st.gain;
        int v;
        if constexpr (!In16 && !Out16) {
          v = Clamp(Trunc(y), -128, 127) + 128;
        } else if constexpr (!In16 && Out16) {
          // In 64 bits: a large gain takes the truncated value far beyond 32 bits' reach once scaled.
          const std::int64_t scaled = static_cast<std::int64_t>(Trunc(y)) * 256;
          v = (InCh == 1 && OutCh == 2) ? Clamp(Trunc(static_cast<double>(y) * 256.0), -32768, 32767)
                                        : static_cast<int>(std::clamp<std::int64_t>(scaled, -32768, 32767));
        } else if constexpr (In16 && !Out16) {
          v = Clamp(Trunc(y) / 256, -128, 127) + 128;
        } else {
          v = Clamp(Trunc(y), -32768, 32767);
        }
        const int copies = (InCh == 1 && OutCh == 2) ? 2 : 1;
        for (int d = 0; d < copies; ++d) {
          if constexpr (Out16)
            Put16(out + 2 * (c + d), v);
          else
            out[c + d] = static_cast<BYTE>(v);
        }
      }
      out += kOutSize;
    }
    acc -= st.phases;
    if (++fill == st.room) {
      for (int c = 0; c < kHist; ++c) std::memmove(st.history[c], st.history[c] + fill - keep, keep * sizeof(float));
      fill = keep;
    }
  }
  *st.accumulator = acc;
  *st.fill = fill;
  return static_cast<std::size_t>(out - st.out) / kOutSize;
}

using PolyphaseLoop = std::size_t (*)(PolyphaseState&, const BYTE*, LONG);

template <bool In16, bool Out16>
PolyphaseLoop PickLayout(int in_channels, int out_channels) {
  if (in_channels == 1) return out_channels == 1 ? RunPolyphase<In16, Out16, 1, 1> : RunPolyphase<In16, Out16, 1, 2>;
  return out_channels == 1 ? RunPolyphase<In16, Out16, 2, 1> : RunPolyphase<In16, Out16, 2, 2>;
}

PolyphaseLoop PickLoop(const WAVEFORMATEX& in, const WAVEFORMATEX& out) {
  const bool in16 = in.wBitsPerSample == 16, out16 = out.wBitsPerSample == 16;
  if (in16) return out16 ? PickLayout<true, true>(in.nChannels, out.nChannels) : PickLayout<true, false>(in.nChannels, out.nChannels);
  return out16 ? PickLayout<false, true>(in.nChannels, out.nChannels) : PickLayout<false, false>(in.nChannels, out.nChannels);
}

}  // namespace

HRESULT AudioResampler::Polyphase(const BYTE* data, LONG frames, std::size_t at, std::size_t* produced) {
  const Shared& s = Shared::Get();
  *produced = 0;
  if (s.taps < 1 || history_length_ != s.taps || history_[0].empty()) return E_UNEXPECTED;
  // At most ceil(frames · ratio) + 1 frames come out of a block.
  const double most = static_cast<double>(frames) * ratio_ + 2.0;
  if (most > 1.0e9) return E_OUTOFMEMORY;
  const std::size_t need = (at + static_cast<std::size_t>(most)) * out_frame_size_;
  if (HRESULT hr = EnsureOutput(need); FAILED(hr)) return hr;
  PolyphaseState st{s.kernel.data(),
                    s.phases,
                    s.taps,
                    phase_step_,
                    &accumulator_,
                    {history_[0].data(), history_[1].empty() ? history_[0].data() : history_[1].data()},
                    &history_fill_,
                    history_[0].size(),
                    gain_,
                    output_.data() + at * out_frame_size_};
  *produced = PickLoop(in_, out_)(st, data, frames);
  return S_OK;
}

HRESULT AudioResampler::Convert(BYTE* data, LONG frames, BYTE** out_data, LONG* out_frames) {
  if (!out_data || !out_frames) return E_INVALIDARG;
  *out_data = nullptr;
  *out_frames = 0;
  if (!Supported(in_) || !Supported(out_)) return E_INVALIDARG;
  if (frames <= 0) return S_OK;
  if (!data) return E_INVALIDARG;
  std::shared_lock guard(Shared::Get().lock);
  BYTE* block = nullptr;
  LONG count = frames;
  if (in_.nSamplesPerSec == out_.nSamplesPerSec) {
    if (HRESULT hr = ConvertSameRate(data, frames, &block); FAILED(hr)) return hr;
  } else {
    std::size_t produced = 0;
    if (HRESULT hr = Polyphase(data, frames, 0, &produced); FAILED(hr)) return hr;
    block = output_.data();
    count = static_cast<LONG>(produced);
    if (skipping_) {
      skipped_ += count;
      if (skipped_ <= delay_) return S_OK;
      const LONG after = skipped_ - delay_;
      block += static_cast<std::size_t>(count - after) * out_frame_size_;
      count = after;
      skipping_ = false;
    }
  }
  PostProcess(block, count);
  *out_data = block;
  *out_frames = count;
  return S_OK;
}

HRESULT AudioResampler::Flush(BYTE** out_data, LONG* out_frames) {
  if (out_data) *out_data = nullptr;
  if (out_frames) *out_frames = 0;
  if (!out_data || !out_frames) return E_INVALIDARG;
  if (in_.nSamplesPerSec == out_.nSamplesPerSec || flushed_ || !Supported(in_) || !Supported(out_)) return S_FALSE;
  std::shared_lock guard(Shared::Get().lock);
  flushed_ = true;
  const int in_size = in_.nChannels * in_.wBitsPerSample / 8;
  try {
    // One input frame of silence at a time, so that no more than needed is made.
    flush_input_.assign(static_cast<std::size_t>(in_size), in_.wBitsPerSample == 8 ? 128 : 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  std::size_t total = 0;
  while (total < static_cast<std::size_t>(delay_)) {
    std::size_t produced = 0;
    if (HRESULT hr = Polyphase(flush_input_.data(), 1, total, &produced); FAILED(hr)) return hr;
    total += produced;
  }
  LONG count = delay_;
  BYTE* block = output_.data();
  if (skipping_) {
    const LONG skip = std::min<LONG>(std::max<LONG>(delay_ - skipped_, 0), count);
    block += static_cast<std::size_t>(skip) * out_frame_size_;
    count -= skip;
    skipping_ = false;
  }
  PostProcess(block, count);
  *out_data = count ? block : nullptr;
  *out_frames = count;
  return S_OK;
}

void AudioResampler::ScaleFrame(BYTE* frame, double factor) const {
  for (int c = 0; c < out_.nChannels; ++c) {
    if (out_.wBitsPerSample == 16) {
      Put16(frame + 2 * c, Clamp(Trunc(Get16(frame + 2 * c) * factor + 0.5), -32768, 32767));
    } else {
      frame[c] = static_cast<BYTE>(Clamp(Trunc((frame[c] - 128) * factor + 0.5), -128, 127) + 128);
    }
  }
}

void AudioResampler::PostProcess(BYTE* data, LONG frames) {
  const Shared& s = Shared::Get();
  const std::size_t fs = static_cast<std::size_t>(out_frame_size_);
  const int R = std::min(ramp_length_, s.declick_size);
  if ((declick_start_ || declick_end_) && R >= 1) {
    for (LONG f = 0; f < frames; ++f) {
      const std::int64_t pos = declick_position_ + f;
      double factor = 1.0;
      bool scaled = false;
      if (start_ramp_active_) {
        if (pos < R) {
          factor *= s.up[static_cast<std::size_t>(pos)];
          scaled = true;
        }
        if (pos + 1 >= R) start_ramp_active_ = false;
      }
      if (declick_end_ && pos >= clip_length_ - R && ramp_index_ < R) {
        end_ramp_active_ = true;
        factor *= s.down[static_cast<std::size_t>(ramp_index_++)];
        scaled = true;
        if (ramp_index_ == R) end_ramp_active_ = false;
      }
      if (scaled) ScaleFrame(data + f * fs, factor);
    }
  }
  declick_position_ += frames;

  if (fade_in_length_ > 0 && fade_in_active_) {
    for (LONG f = 0; f < frames && fade_in_position_ < fade_in_length_; ++f, ++fade_in_position_) {
      ScaleFrame(data + f * fs, fade_in_gain_);
      fade_in_gain_ = fade_in_shape_ == 0 ? fade_in_gain_ + fade_in_step_ : fade_in_gain_ * fade_in_step_;
    }
    if (fade_in_position_ >= fade_in_length_) fade_in_active_ = false;
  }

  if (fade_out_start_ < clip_length_) {
    for (LONG f = 0; f < frames; ++f, ++fade_out_position_) {
      if (fade_out_position_ < fade_out_start_) continue;
      fade_out_started_ = true;
      ScaleFrame(data + f * fs, fade_out_gain_);
      fade_out_gain_ = fade_out_shape_ == 0 ? fade_out_gain_ + fade_out_step_ : fade_out_gain_ * fade_out_step_;
    }
  } else {
    fade_out_position_ += frames;
  }
}

}  // namespace vps
