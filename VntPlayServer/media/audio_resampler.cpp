#include "VntPlayServer/media/audio_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <shared_mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One rate-changing loop per input bits, output bits, channel layout and form
// of the inner product.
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

// The inner product of a phase's taps with a history window: four partial
// sums over every fourth value, the rest of the taps added to the first, then
// the four summed in pairs. Both forms keep this order, so that they give the
// same samples.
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

// y (already times the gain) in the output's format.
template <bool In16, bool Out16, int InCh, int OutCh>
inline int OutputSample(float y) {
  if constexpr (!In16 && !Out16) {
    return Clamp(Trunc(y), -128, 127) + 128;
  } else if constexpr (!In16 && Out16) {
    if constexpr (InCh == 1 && OutCh == 2) return Clamp(Trunc(static_cast<double>(y) * 256.0), -32768, 32767);
    // In 64 bits: a large gain takes the truncated value far beyond 32 bits' reach once scaled.
    return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(Trunc(y)) * 256, -32768, 32767));
  } else if constexpr (In16 && !Out16) {
    return Clamp(Trunc(y) / 256, -128, 127) + 128;
  } else {
    return Clamp(Trunc(y), -32768, 32767);
  }
}

template <bool Out16>
inline void PutSample(BYTE* p, int v) {
  if constexpr (Out16)
    Put16(p, v);
  else
    *p = static_cast<BYTE>(v);
}

// Output frames from `count` products (one per history channel and frame):
// each times the gain, in the output's format; returns the end of what it wrote.
template <bool In16, bool Out16, int InCh, int OutCh>
BYTE* StoreSamples(const float* y, int count, float gain, BYTE* out) {
  constexpr int kSample = Out16 ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    const int v = OutputSample<In16, Out16, InCh, OutCh>(y[i] * gain);
    PutSample<Out16>(out, v);
    out += kSample;
    if constexpr (InCh == 1 && OutCh == 2) {
      PutSample<Out16>(out, v);  // mono input: the same sample in both channels
      out += kSample;
    }
  }
  return out;
}

// The centred input values of `n` frames into the histories (the right one
// only for stereo to stereo; stereo to mono takes the mean of the two).
template <bool In16, int InCh, int OutCh>
void LoadSamples(const BYTE* in, LONG n, float* left, float* right) {
  constexpr int kInSize = InCh * (In16 ? 2 : 1);
  for (LONG i = 0; i < n; ++i, in += kInSize) {
    if constexpr (In16) {
      if constexpr (InCh == 1) {
        left[i] = Get16(in);
      } else if constexpr (OutCh == 2) {
        left[i] = Get16(in);
        right[i] = Get16(in + 2);
      } else {
        left[i] = static_cast<float>(Get16(in) + Get16(in + 2)) / 2.0f;
      }
    } else {
      if constexpr (InCh == 1) {
        left[i] = static_cast<float>(in[0] - 128);
      } else if constexpr (OutCh == 2) {
        left[i] = static_cast<float>(in[0] - 128);
        right[i] = static_cast<float>(in[1] - 128);
      } else {
        left[i] = static_cast<float>(in[0] + in[1] - 256) / 2.0f;
      }
    }
  }
}

struct PortableForm {
  // Two independent inner products (two channels, or two output samples).
  static void DotPair(const float* k0, const float* h0, const float* k1, const float* h1, int n, float* y0, float* y1) {
    *y0 = Dot(k0, h0, n);
    *y1 = Dot(k1, h1, n);
  }
  template <bool In16, bool Out16, int InCh, int OutCh>
  static BYTE* Store(const float* y, int count, float gain, BYTE* out) {
    return StoreSamples<In16, Out16, InCh, OutCh>(y, count, gain, out);
  }
  template <bool In16, int InCh, int OutCh>
  static void Load(const BYTE* in, LONG n, float* left, float* right) {
    LoadSamples<In16, InCh, OutCh>(in, n, left, right);
  }
};

#if defined(__SSE2__)
// The partial sums in the lanes of one register per product, the two products'
// chains side by side, so that neither waits on the other's additions.
struct Sse2Form {
  static void DotPair(const float* k0, const float* h0, const float* k1, const float* h1, int n, float* y0, float* y1) {
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    int i = 0;
#pragma GCC unroll 8
    for (; i + 4 <= n; i += 4) {
      a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(k0 + i), _mm_loadu_ps(h0 + i)));
      b = _mm_add_ps(b, _mm_mul_ps(_mm_loadu_ps(k1 + i), _mm_loadu_ps(h1 + i)));
    }
    for (; i < n; ++i) {
      a = _mm_add_ss(a, _mm_mul_ss(_mm_load_ss(k0 + i), _mm_load_ss(h0 + i)));
      b = _mm_add_ss(b, _mm_mul_ss(_mm_load_ss(k1 + i), _mm_load_ss(h1 + i)));
    }
    const __m128 low = _mm_unpacklo_ps(a, b), high = _mm_unpackhi_ps(a, b);  // a0 b0 a1 b1, a2 b2 a3 b3
    const __m128 sum = _mm_add_ps(_mm_add_ps(low, _mm_movehl_ps(low, low)), _mm_add_ps(high, _mm_movehl_ps(high, high)));
    *y0 = _mm_cvtss_f32(sum);
    *y1 = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, 1));
  }
  // 16-bit samples to 16-bit samples four at a time: limited in floating point
  // first, which gives what truncating and then limiting gives (and a value
  // beyond any integer's range its side's limit, as the portable form's).
  template <bool In16, bool Out16, int InCh, int OutCh>
  static BYTE* Store(const float* y, int count, float gain, BYTE* out) {
    int i = 0;
    if constexpr (In16 && Out16) {
      const __m128 g = _mm_set1_ps(gain), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
      for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(y + i), g), low), high);
        const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
        if constexpr (InCh == 1 && OutCh == 2) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(words, words));
          out += 16;
        } else {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out), words);
          out += 8;
        }
      }
    }
    return StoreSamples<In16, Out16, InCh, OutCh>(y + i, count - i, gain, out);
  }
  // 16-bit input four frames at a time (every value exact in a float, and the
  // mean of two halved exactly, as in the portable form).
  template <bool In16, int InCh, int OutCh>
  static void Load(const BYTE* in, LONG n, float* left, float* right) {
    LONG i = 0;
    if constexpr (In16 && InCh == 2) {
      for (; i + 4 <= n; i += 4, in += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);   // L0 R0 L1 R1
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);  // L2 R2 L3 R3
        if constexpr (OutCh == 2) {
          const __m128 a = _mm_cvtepi32_ps(low), b = _mm_cvtepi32_ps(high);
          _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
          _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        } else {
          const __m128 a = _mm_castsi128_ps(low), b = _mm_castsi128_ps(high);
          const __m128i l = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
          const __m128i r = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
          _mm_storeu_ps(left + i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(l, r)), _mm_set1_ps(0.5f)));
        }
      }
    } else if constexpr (In16) {
      for (; i + 4 <= n; i += 4, in += 8) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_ps(left + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16)));
      }
    }
    LoadSamples<In16, InCh, OutCh>(in, n - i, left + i, right + i);
  }
};
#endif

// Output samples are gathered as (window start in the histories, phase) and
// made in batches, so that the accumulator's walk does not wait on the
// products and the products do not wait on one another.
constexpr int kBatch = 64;

// The products of a batch of output samples into y (per frame, one per
// history channel). kTaps, when not 0, is the taps' count known in advance
// (the two lower levels'), so that the inner products' loops unroll.
template <class Form, int kHist, int kTaps>
void Products(const float* kernel, int taps, const float* left, const float* right, const std::uint32_t* window,
              const int* phase, int count, float* y) {
  const int L = kTaps ? kTaps : taps;
  int j = 0;
  if constexpr (kHist == 2) {
    for (; j < count; ++j) {
      const float* k = kernel + static_cast<std::size_t>(phase[j]) * L;
      Form::DotPair(k, left + window[j], k, right + window[j], L, &y[2 * j], &y[2 * j + 1]);
    }
  } else {
    (void)right;
    for (; j + 2 <= count; j += 2)
      Form::DotPair(kernel + static_cast<std::size_t>(phase[j]) * L, left + window[j],
                    kernel + static_cast<std::size_t>(phase[j + 1]) * L, left + window[j + 1], L, &y[j], &y[j + 1]);
    if (j < count) {
      const float* k = kernel + static_cast<std::size_t>(phase[j]) * L;
      float unused;
      Form::DotPair(k, left + window[j], k, left + window[j], L, &y[j], &unused);
    }
  }
}

template <bool In16, bool Out16, int InCh, int OutCh, class Form>
std::size_t RunPolyphase(PolyphaseState& st, const BYTE* data, LONG frames) {
  constexpr int kHist = (InCh == 2 && OutCh == 2) ? 2 : 1;
  constexpr int kInSize = InCh * (In16 ? 2 : 1);
  constexpr int kOutSize = OutCh * (Out16 ? 2 : 1);
  const int L = st.taps;
  const std::size_t keep = static_cast<std::size_t>(L - 1);
  const double phases = st.phases;
  const float gain = st.gain;
  float* const left = st.history[0];
  float* const right = st.history[1];
  BYTE* out = st.out;
  double acc = *st.accumulator;
  std::size_t fill = *st.fill;
  std::uint32_t window[kBatch];
  int phase[kBatch];
  int count = 0;

  float y[kHist * kBatch];
  auto emit = [&] {
    if (L == 25)
      Products<Form, kHist, 25>(st.kernel, L, left, right, window, phase, count, y);
    else if (L == 13)
      Products<Form, kHist, 13>(st.kernel, L, left, right, window, phase, count, y);
    else
      Products<Form, kHist, 0>(st.kernel, L, left, right, window, phase, count, y);
    out = Form::template Store<In16, Out16, InCh, OutCh>(y, kHist * count, gain, out);
    count = 0;
  };

  for (LONG f = 0; f < frames;) {
    // A stretch of input up to the end of the histories' room: its values first.
    const LONG n = static_cast<LONG>(std::min<std::size_t>(static_cast<std::size_t>(frames - f), st.room - fill));
    Form::template Load<In16, InCh, OutCh>(data + static_cast<std::size_t>(f) * kInSize, n, left + fill,
                                           right + fill);
    // Then the output samples whose windows end on them: while the nearest
    // phase is below P (the test in floating point, equal to the truncated
    // phase's for every value the walk meets, so that a step beyond any
    // integer's range cannot make a phase outside the table).
    for (LONG i = 0; i < n; ++i) {
      for (; acc + 0.5 < phases; acc += st.step) {
        window[count] = static_cast<std::uint32_t>(fill + i - keep);
        phase[count] = static_cast<int>(acc + 0.5);
        if (++count == kBatch) emit();
      }
      acc -= phases;
    }
    emit();
    fill += static_cast<std::size_t>(n);
    f += n;
    if (fill == st.room) {
      for (int c = 0; c < kHist; ++c) std::memmove(st.history[c], st.history[c] + fill - keep, keep * sizeof(float));
      fill = keep;
    }
  }
  *st.accumulator = acc;
  *st.fill = fill;
  return static_cast<std::size_t>(out - st.out) / kOutSize;
}

using PolyphaseLoop = std::size_t (*)(PolyphaseState&, const BYTE*, LONG);

template <bool In16, bool Out16, class Form>
PolyphaseLoop PickLayout(int in_channels, int out_channels) {
  if (in_channels == 1)
    return out_channels == 1 ? RunPolyphase<In16, Out16, 1, 1, Form> : RunPolyphase<In16, Out16, 1, 2, Form>;
  return out_channels == 1 ? RunPolyphase<In16, Out16, 2, 1, Form> : RunPolyphase<In16, Out16, 2, 2, Form>;
}

template <class Form>
PolyphaseLoop PickFormats(const WAVEFORMATEX& in, const WAVEFORMATEX& out) {
  const bool in16 = in.wBitsPerSample == 16, out16 = out.wBitsPerSample == 16;
  if (in16)
    return out16 ? PickLayout<true, true, Form>(in.nChannels, out.nChannels)
                 : PickLayout<true, false, Form>(in.nChannels, out.nChannels);
  return out16 ? PickLayout<false, true, Form>(in.nChannels, out.nChannels)
               : PickLayout<false, false, Form>(in.nChannels, out.nChannels);
}

PolyphaseLoop PickLoop(AudioResampler::Kernel kernel, const WAVEFORMATEX& in, const WAVEFORMATEX& out) {
#if defined(__SSE2__)
  if (kernel == AudioResampler::Kernel::kSse2) return PickFormats<Sse2Form>(in, out);
#endif
  (void)kernel;
  return PickFormats<PortableForm>(in, out);
}

}  // namespace

bool AudioResampler::HasKernel(Kernel kernel) {
#if defined(__SSE2__)
  if (kernel == Kernel::kSse2) return true;
#endif
  return kernel == Kernel::kPortable;
}

AudioResampler::Kernel AudioResampler::BestKernel() {
  return HasKernel(Kernel::kSse2) ? Kernel::kSse2 : Kernel::kPortable;
}

void AudioResampler::UseKernel(Kernel kernel) { kernel_ = HasKernel(kernel) ? kernel : Kernel::kPortable; }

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
  *produced = PickLoop(kernel_, in_, out_)(st, data, frames);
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
