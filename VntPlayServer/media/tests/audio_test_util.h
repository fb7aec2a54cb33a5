// Audio helpers of the resampler tests: formats, tones, a radix-2 FFT and
// a signal-to-noise measure.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/mm/wave.h"

namespace vps::test {

inline WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  f.wBitsPerSample = bits;
  return f;
}

// 16-bit samples of a sum of sines (amplitudes in full scale), every channel alike.
inline std::vector<std::int16_t> Tones(const std::vector<std::pair<double, double>>& tones, double rate,
                                       std::size_t frames, int channels = 1) {
  std::vector<std::int16_t> v(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    double s = 0;
    for (auto [f, a] : tones) s += a * std::sin(2 * std::numbers::pi * f * i / rate);
    for (int c = 0; c < channels; ++c) v[i * channels + c] = static_cast<std::int16_t>(std::lround(s * 32767));
  }
  return v;
}

inline std::vector<BYTE> AsBytes(const std::vector<std::int16_t>& v) {
  std::vector<BYTE> b(v.size() * 2);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

inline std::vector<std::int16_t> AsSamples(const BYTE* data, std::size_t bytes) {
  std::vector<std::int16_t> v(bytes / 2);
  std::memcpy(v.data(), data, v.size() * 2);
  return v;
}

// Magnitudes in dB relative to a full-scale sine, of a Hann-windowed FFT of
// the first n (a power of two) samples.
inline std::vector<double> SpectrumDb(const std::vector<double>& x, std::size_t n) {
  std::vector<std::complex<double>> a(n);
  double window_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
    window_sum += w;
    a[i] = x[i] * w;
  }
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / len);
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1;
      for (std::size_t k = 0; k < len / 2; ++k, t *= w) {
        const auto u = a[i + k], v = a[i + k + len / 2] * t;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  std::vector<double> db(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) db[k] = 20 * std::log10(std::abs(a[k]) * 2 / window_sum + 1e-20);
  return db;
}

// The signal read between its samples: out[i] = x at time i + shift, by a
// Kaiser-windowed sinc of 64 taps (for signals well below Nyquist).
template <class T>
std::vector<double> FractionalShift(const std::vector<T>& x, double shift, std::size_t stride = 1,
                                    std::size_t offset = 0) {
  const std::size_t n = x.size() / stride;
  std::vector<double> out(n, 0.0);
  auto i0 = [](double v) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
      term *= (v / (2 * k)) * (v / (2 * k));
      sum += term;
    }
    return sum;
  };
  const double beta = 9.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) + shift;
    const long base = static_cast<long>(std::floor(t));
    double acc = 0;
    for (long j = base - 31; j <= base + 32; ++j) {
      if (j < 0 || j >= static_cast<long>(n)) continue;
      const double d = t - j;
      const double sinc = d == 0 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
      const double r = d / 32.5;
      const double w = r * r < 1 ? i0(beta * std::sqrt(1 - r * r)) / i0(beta) : 0;
      acc += x[j * stride + offset] * sinc * w;
    }
    out[i] = acc;
  }
  return out;
}

// Signal-to-noise ratio of `test` against `reference`, in dB.
template <class A, class B>
double SnrDb(const A& reference, const B& test, std::size_t from, std::size_t to) {
  double signal = 0, noise = 0;
  for (std::size_t i = from; i < to; ++i) {
    signal += double(reference[i]) * reference[i];
    noise += (double(test[i]) - reference[i]) * (double(test[i]) - reference[i]);
  }
  return 10 * std::log10(signal / (noise + 1e-30));
}

}  // namespace vps::test
