// The resampler: its filter design per quality level, delay and flush, the
// same-rate conversions, gain, declick ramps and fades, the pass and stop
// bands in an FFT check, the rate-changing path's samples pinned, and
// agreement with ffmpeg's aresample.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "VntPlayServer/media/audio_resampler.h"
#include "audio_test_util.h"
#include "media_test_util.h"

namespace vps::test {
namespace {

struct ReleaseResampler {
  void operator()(AudioResampler* r) const { r->Release(); }
};
using Resampler = std::unique_ptr<AudioResampler, ReleaseResampler>;

Resampler Make(const WAVEFORMATEX& in, const WAVEFORMATEX& out) {
  Resampler r(AudioResampler::Create());
  EXPECT_EQ(r->SetFormats(in, out), S_OK);
  return r;
}

// Runs a whole clip through in blocks, then the flush; returns every byte
// delivered and counts the flushed frames.
std::vector<BYTE> RunClip(AudioResampler& r, std::vector<BYTE> input, LONG in_frame, LONG out_frame, LONG block,
                          LONG* flushed = nullptr) {
  std::vector<BYTE> out;
  const LONG frames = static_cast<LONG>(input.size()) / in_frame;
  for (LONG at = 0; at < frames; at += block) {
    BYTE* data = nullptr;
    LONG n = 0;
    EXPECT_EQ(r.Convert(input.data() + at * in_frame, std::min(block, frames - at), &data, &n), S_OK);
    out.insert(out.end(), data, data + n * out_frame);
  }
  BYTE* data = nullptr;
  LONG n = 0;
  r.Flush(&data, &n);
  out.insert(out.end(), data, data + n * out_frame);
  if (flushed) *flushed = n;
  return out;
}

// A mono 16-bit clip of one constant level, run whole.
std::vector<std::int16_t> RunConstant(AudioResampler& r, std::size_t frames, std::int16_t level, LONG block) {
  auto input = AsBytes(std::vector<std::int16_t>(frames, level));
  const auto out = RunClip(r, input, 2, 2, block);
  return AsSamples(out.data(), out.size());
}

TEST(AudioResamplerTest, FilterDesignPerQualityLevel) {
  Resampler keep(AudioResampler::Create());
  struct Case {
    int level, phases, taps;
    float attenuation, passband;
  };
  for (const Case& c : std::vector<Case>{
           {0, 100, 13, 60, 70}, {1, 100, 25, 60, 85}, {2, 500, 65, 100, 90}, {3, 1000, 189, 143, 95}, {7, 100, 25, 60, 85}}) {
    ASSERT_EQ(AudioResampler::SetQuality(c.level), S_OK);
    const auto info = AudioResampler::SharedInfo();
    EXPECT_EQ(info.quality, c.level);
    EXPECT_EQ(info.phases, c.phases);
    EXPECT_EQ(info.taps, c.taps) << c.level;
    EXPECT_EQ(info.attenuation, c.attenuation);
    EXPECT_EQ(info.passband, c.passband);
    // Position 0 is 0, the centre (phase P/2, middle tap) is 1, the prototype
    // is symmetric about it, and every phase sums to about 1.
    const int P = c.phases, L = c.taps;
    EXPECT_EQ(AudioResampler::Coefficient(0, 0), 0.0f);
    EXPECT_EQ(AudioResampler::Coefficient(P / 2, L / 2), 1.0f);
    const int M = L * P / 2;
    for (int i : {1, 7, P + 3, M - 1}) {
      const int a = M - i, b = M + i;
      EXPECT_EQ(AudioResampler::Coefficient(a % P, a / P), AudioResampler::Coefficient(b % P, b / P));
    }
    for (int p = 0; p < P; p += P / 10) {
      double sum = 0;
      for (int t = 0; t < L; ++t) sum += AudioResampler::Coefficient(p, t);
      EXPECT_NEAR(sum, 1.0, 5e-3) << "level " << c.level << " phase " << p;
    }
  }
}

TEST(AudioResamplerTest, BesselI0MatchesKnownValues) {
  EXPECT_DOUBLE_EQ(AudioResampler::BesselI0(0.0), 1.0);
  EXPECT_NEAR(AudioResampler::BesselI0(1.0), 1.2660658777520082, 1e-6);
  EXPECT_NEAR(AudioResampler::BesselI0(5.0), 27.239871823604, 1e-5);
}

TEST(AudioResamplerTest, DelayIsSkippedAndFlushedAndTheOutputIsAligned) {
  const auto in = Pcm(2, 44100, 16), out = Pcm(2, 48000, 16);
  auto r = Make(in, out);
  EXPECT_EQ(r->Delay(), 14);
  ASSERT_EQ(r->Reset(), S_OK);
  // 1 kHz: the output must be the same sine at 48 kHz. The filter's centre
  // lies L·ratio/2 output frames back; the delay skipped is that, rounded.
  const std::size_t frames = 44100;
  auto input = AsBytes(Tones({{1000, 0.5}}, 44100, frames, 2));
  // The first block is shorter than the delay: it delivers nothing.
  BYTE* data = nullptr;
  LONG n = -1;
  ASSERT_EQ(r->Convert(input.data(), 10, &data, &n), S_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(data, nullptr);
  r->Reset();
  LONG flushed = 0;
  const auto bytes = RunClip(*r, input, 4, 4, 1000, &flushed);
  EXPECT_EQ(flushed, 14);
  const auto got = AsSamples(bytes.data(), bytes.size());
  EXPECT_NEAR(static_cast<double>(got.size() / 2), frames * 48000.0 / 44100, 2.0);
  std::vector<double> left(got.size() / 2);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = got[2 * i];
  const double shift = 14 - 25 * 48000.0 / 44100 / 2;
  std::vector<double> ideal(left.size());
  for (std::size_t i = 0; i < ideal.size(); ++i)
    ideal[i] = std::lround(0.5 * 32767 * std::sin(2 * std::numbers::pi * 1000 * (i + shift) / 48000));
  EXPECT_GT(SnrDb(ideal, left, 200, left.size() - 200), 60.0);
  // A second flush has nothing.
  EXPECT_EQ(r->Flush(&data, &n), S_FALSE);
  EXPECT_EQ(n, 0);
}

TEST(AudioResamplerTest, FlushOfAClipShorterThanTheDelayTakesTheSkipOut) {
  auto r = Make(Pcm(1, 44100, 16), Pcm(1, 48000, 16));
  ASSERT_EQ(r->Reset(), S_OK);
  std::vector<BYTE> input(2 * 5, 0);
  BYTE* data = nullptr;
  LONG n = 0;
  ASSERT_EQ(r->Convert(input.data(), 5, &data, &n), S_OK);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(r->Flush(&data, &n), S_OK);
  // 5 input frames make about 5.4 output frames; all of them come with the flush.
  EXPECT_GE(n, 5);
  EXPECT_LE(n, 6);
}

TEST(AudioResamplerTest, EqualRatesConvertFormatsAndApplyTheGain) {
  struct Case {
    const char* name;
    WAVEFORMATEX in, out;
    double gain;
    std::vector<BYTE> input;
    std::vector<BYTE> expected;
  };
  auto s16 = [](std::vector<int> v) {
    std::vector<BYTE> b;
    for (int x : v) b.push_back(static_cast<BYTE>(x)), b.push_back(static_cast<BYTE>(x >> 8));
    return b;
  };
  const std::vector<Case> cases = {
      {"gain clamps 16-bit", Pcm(1, 8000, 16), Pcm(1, 8000, 16), 2.0, s16({32767, -32768, 1000}), s16({32767, -32768, 2000})},
      {"gain clamps 8-bit", Pcm(1, 8000, 8), Pcm(1, 8000, 8), 2.0, {255, 0, 128, 140}, {255, 0, 128, 152}},
      {"gain below 1", Pcm(1, 8000, 16), Pcm(1, 8000, 16), 0.5, s16({-3, 3}), s16({-1, 1})},
      {"stereo to mono 16", Pcm(2, 8000, 16), Pcm(1, 8000, 16), 1.0, s16({1000, -1000, 7, 8}), s16({0, 7})},
      {"stereo 16 to mono 8", Pcm(2, 8000, 16), Pcm(1, 8000, 8), 1.0, s16({1000, -1000, 512, 512}), {128, 130}},
      {"stereo 8 to mono 8", Pcm(2, 8000, 8), Pcm(1, 8000, 8), 1.0, {255, 0, 130, 131}, {127, 130}},
      {"stereo 8 to mono 16", Pcm(2, 8000, 8), Pcm(1, 8000, 16), 1.0, {255, 0}, s16({-128})},
      {"8 to 16", Pcm(1, 8000, 8), Pcm(1, 8000, 16), 1.0, {0, 128, 255}, s16({-32768, 0, 32512})},
      {"16 to 8", Pcm(1, 8000, 16), Pcm(1, 8000, 8), 1.0, s16({-32768, -255, 255, 32767}), {0, 128, 128, 255}},
      {"mono to stereo with gain", Pcm(1, 8000, 16), Pcm(2, 8000, 16), 3.0, s16({20000, -5}), s16({32767, 32767, -15, -15})},
  };
  for (const Case& c : cases) {
    auto r = Make(c.in, c.out);
    r->SetGain(c.gain);
    ASSERT_EQ(r->Reset(), S_OK);
    auto input = c.input;
    BYTE* data = nullptr;
    LONG n = 0;
    const LONG frames = static_cast<LONG>(input.size() / c.in.nBlockAlign);
    ASSERT_EQ(r->Convert(input.data(), frames, &data, &n), S_OK) << c.name;
    ASSERT_EQ(n, frames) << c.name;
    EXPECT_EQ(std::vector<BYTE>(data, data + n * c.out.nBlockAlign), c.expected) << c.name;
  }
}

TEST(AudioResamplerTest, EqualFormatsWithUnityGainComeBackInPlace) {
  auto r = Make(Pcm(2, 48000, 16), Pcm(2, 48000, 16));
  ASSERT_EQ(r->Reset(), S_OK);
  auto input = AsBytes(Tones({{440, 0.9}}, 48000, 100, 2));
  const auto copy = input;
  BYTE* data = nullptr;
  LONG n = 0;
  ASSERT_EQ(r->Convert(input.data(), 100, &data, &n), S_OK);
  EXPECT_EQ(data, input.data());
  EXPECT_EQ(n, 100);
  EXPECT_EQ(input, copy);
  EXPECT_EQ(r->Flush(&data, &n), S_FALSE);
  EXPECT_EQ(data, nullptr);
}

TEST(AudioResamplerTest, UnsupportedFormatsAreRefused) {
  Resampler r(AudioResampler::Create());
  EXPECT_EQ(r->SetFormats(Pcm(3, 48000, 16), Pcm(2, 48000, 16)), E_INVALIDARG);
  EXPECT_EQ(r->SetFormats(Pcm(2, 48000, 24), Pcm(2, 48000, 16)), E_INVALIDARG);
  EXPECT_EQ(r->SetFormats(Pcm(2, 48000, 16), Pcm(2, 0, 16)), E_INVALIDARG);
  auto f = Pcm(2, 48000, 16);
  f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  EXPECT_EQ(r->SetFormats(f, Pcm(2, 48000, 16)), E_INVALIDARG);
  BYTE buffer[4] = {};
  BYTE* data = nullptr;
  LONG n = 0;
  EXPECT_EQ(r->Convert(buffer, 1, &data, &n), E_INVALIDARG);
  EXPECT_EQ(r->Convert(buffer, 1, nullptr, &n), E_INVALIDARG);
}

TEST(AudioResamplerTest, DeclickRampsAndTheirLengthForShortClips) {
  Resampler keep(AudioResampler::Create());
  ASSERT_EQ(AudioResampler::BuildDeclickRamps(1764), S_OK);
  const auto up = AudioResampler::DeclickRamp(true), down = AudioResampler::DeclickRamp(false);
  ASSERT_EQ(up.size(), 1764u);
  EXPECT_FLOAT_EQ(up.back(), 1.0f);
  EXPECT_LT(up.front(), 1e-3f);
  EXPECT_NEAR(up[881], 0.5f, 0.01f);  // S-shaped: half way at the middle
  for (std::size_t i = 1; i < up.size(); ++i) ASSERT_GE(up[i], up[i - 1]);
  for (std::size_t i = 0; i < up.size(); ++i) ASSERT_EQ(down[i], up[up.size() - 1 - i]);
  ASSERT_EQ(AudioResampler::BuildDeclickRamps(0), S_OK);
  EXPECT_EQ(AudioResampler::SharedInfo().declick_size, 1764);
  ASSERT_EQ(AudioResampler::BuildDeclickRamps(1), S_OK);
  EXPECT_EQ(AudioResampler::DeclickRamp(true), std::vector<float>{1.0f});
  ASSERT_EQ(AudioResampler::BuildDeclickRamps(1764), S_OK);

  auto r = Make(Pcm(1, 44100, 16), Pcm(1, 44100, 16));
  r->SetLength(1000 / 44100.0);
  EXPECT_EQ(r->ClipLength(), 1000);
  EXPECT_EQ(r->RampLength(), 500);
  r->SetLength(1.0);
  EXPECT_EQ(r->RampLength(), 1764);

  // A constant clip of 1000 frames, both ramps: 500 frames up, 500 down.
  r->SetDeclick(1, 1);
  r->SetLength(1000 / 44100.0);
  ASSERT_EQ(r->Reset(), S_OK);
  const auto got = RunConstant(*r, 1000, 10000, 300);
  for (int i : {0, 250, 499}) EXPECT_EQ(got[i], static_cast<int>(10000 * up[i] + 0.5)) << i;
  for (int i : {500, 750, 999}) EXPECT_EQ(got[i], static_cast<int>(10000 * down[i - 500] + 0.5)) << i;
  EXPECT_LT(got[499], 10000);  // a short clip's start ramp ends below full level

  // The end only.
  r->SetDeclick(0, 1);
  r->SetLength(4000 / 44100.0);
  ASSERT_EQ(r->Reset(), S_OK);
  const auto end_only = RunConstant(*r, 4000, 10000, 700);
  EXPECT_EQ(end_only[0], 10000);
  EXPECT_EQ(end_only[4000 - 1764 - 1], 10000);
  for (int i : {4000 - 1764 + 1, 3000, 3999})
    EXPECT_EQ(end_only[i], static_cast<int>(10000 * down[i - (4000 - 1764)] + 0.5)) << i;
}

TEST(AudioResamplerTest, FadesFollowTheirShapes) {
  auto r = Make(Pcm(1, 1000, 16), Pcm(1, 1000, 16));
  r->SetLength(1.0);
  ASSERT_EQ(r->SetFadeIn(0.1, 1, 0.0), S_OK);
  ASSERT_EQ(r->SetFadeOut(0.2, 0, 0.0), S_OK);
  ASSERT_EQ(r->Reset(), S_OK);
  const auto got = RunConstant(*r, 1000, 30000, 64);
  // Exponential fade-in from 2^-15 up to 1 over 100 frames.
  EXPECT_EQ(got[0], static_cast<int>(30000 * std::ldexp(1.0, -15) + 0.5));
  const double factor = std::exp(std::log(32768.0) / 100);
  EXPECT_NEAR(got[50], 30000 * std::ldexp(1.0, -15) * std::pow(factor, 50), 1.0);
  EXPECT_EQ(got[100], 30000);
  // Linear fade-out over the last 200 frames.
  EXPECT_EQ(got[799], 30000);
  EXPECT_EQ(got[800], 30000);
  EXPECT_NEAR(got[900], 15000, 1);
  EXPECT_NEAR(got[999], 150, 1);
  // A fade longer than the clip is cut to it.
  r->SetLength(0.05);
  ASSERT_EQ(r->SetFadeIn(1.0, 0, 0.0), S_OK);
  ASSERT_EQ(r->SetFadeOut(0.0, 0, 0.0), S_OK);
  ASSERT_EQ(r->Reset(), S_OK);
  const auto got2 = RunConstant(*r, 50, 30000, 64);
  EXPECT_EQ(got2[0], 0);
  EXPECT_EQ(got2[25], 15000);
}

// Doubling the rate: a tone inside the pass band keeps its level, and its
// image, which lies in the stop band, is attenuated as the level promises.
TEST(AudioResamplerTest, PassBandAndStopBandHoldInTheSpectrum) {
  Resampler keep(AudioResampler::Create());
  for (int level = 0; level <= 3; ++level) {
    ASSERT_EQ(AudioResampler::SetQuality(level), S_OK);
    const auto info = AudioResampler::SharedInfo();
    auto r = Make(Pcm(1, 24000, 16), Pcm(1, 48000, 16));
    ASSERT_EQ(r->Reset(), S_OK);
    const double nyquist = 12000;
    const double hz = 48000.0 / 16384;
    // On an FFT bin, so that the window does not scallop the peak.
    const double tone = std::floor(nyquist * info.passband / 100 * 0.97 / hz) * hz;
    const double stop = nyquist * (200 - info.passband) / 100;
    auto input = AsBytes(Tones({{tone, 0.5}}, 24000, 16384));
    const auto bytes = RunClip(*r, input, 2, 2, 4096);
    const auto got = AsSamples(bytes.data(), bytes.size());
    std::vector<double> x(16384);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = got[2000 + i] / 32767.0;
    const auto db = SpectrumDb(x, 16384);
    double peak = -300;
    for (std::size_t k = static_cast<std::size_t>(tone / hz) - 3; k <= static_cast<std::size_t>(tone / hz) + 3; ++k)
      peak = std::max(peak, db[k]);
    EXPECT_NEAR(peak, 20 * std::log10(0.5), 0.05) << "level " << level;
    double worst = -300;
    for (std::size_t k = static_cast<std::size_t>(stop / hz) + 4; k < db.size(); ++k) worst = std::max(worst, db[k]);
    // 16-bit output limits what can be seen to about 100 dB.
    const double promised = std::min<double>(info.attenuation, 96);
    EXPECT_LT(worst - peak, -promised + 6) << "level " << level;
  }
}

// The rate-changing path's samples, pinned as digests of what it delivered
// when they were taken: every input and output layout, all four levels, rates
// up and down by small and large ratios, gains that clamp (and one that drives
// the float far beyond any sample range), blocks of odd sizes that cross the
// histories' room at odd places, and the flush. Input is tones with noise near
// full scale. Every form of the loop (portable, SSE2) must give exactly these
// samples.
struct DigestCase {
  int level;
  WORD in_channels, in_bits;
  DWORD in_rate;
  WORD out_channels, out_bits;
  DWORD out_rate;
  double gain;
  std::uint64_t digest;
};

std::string DigestName(const DigestCase& c) {
  char text[128];
  std::snprintf(text, sizeof text, "level %d: %ux%u bits %u Hz -> %ux%u bits %u Hz, gain %g", c.level, c.in_channels,
                c.in_bits, c.in_rate, c.out_channels, c.out_bits, c.out_rate, c.gain);
  return text;
}

// 3000 frames: per channel a different pair of tones and noise, clipped at full scale.
std::vector<BYTE> DigestInput(WORD channels, WORD bits) {
  std::mt19937 rng(20261215);
  std::vector<BYTE> out;
  for (int i = 0; i < 3000; ++i)
    for (int c = 0; c < channels; ++c) {
      const double t = i / 44100.0;
      double v = 0.55 * std::sin(2 * std::numbers::pi * (440 + 2500 * c) * t) +
                 0.3 * std::sin(2 * std::numbers::pi * (9000 - 3000 * c) * t) + 0.25 * (rng() / 4294967295.0 - 0.5);
      const int s = static_cast<int>(std::clamp(std::lround(v * 32768), -32768L, 32767L));
      if (bits == 16) out.push_back(static_cast<BYTE>(s)), out.push_back(static_cast<BYTE>(s >> 8));
      else out.push_back(static_cast<BYTE>((s >> 8) + 128));
    }
  return out;
}

std::uint64_t Fnv(const std::vector<BYTE>& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (BYTE b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

std::uint64_t RateChangeDigest(const DigestCase& c, AudioResampler::Kernel kernel) {
  Resampler keep(AudioResampler::Create());
  EXPECT_EQ(AudioResampler::SetQuality(c.level), S_OK);
  auto r = Make(Pcm(c.in_channels, c.in_rate, c.in_bits), Pcm(c.out_channels, c.out_rate, c.out_bits));
  r->UseKernel(kernel);
  r->SetGain(c.gain);
  EXPECT_EQ(r->Reset(), S_OK);
  auto input = DigestInput(c.in_channels, c.in_bits);
  const LONG in_frame = c.in_channels * c.in_bits / 8, out_frame = c.out_channels * c.out_bits / 8;
  const LONG frames = static_cast<LONG>(input.size()) / in_frame;
  std::vector<BYTE> out;
  static constexpr LONG kBlocks[] = {1, 7, 333, 1500, 64, 2};
  for (LONG at = 0, b = 0; at < frames; at += kBlocks[b % 6], ++b) {
    BYTE* data = nullptr;
    LONG n = 0;
    EXPECT_EQ(r->Convert(input.data() + at * in_frame, std::min(kBlocks[b % 6], frames - at), &data, &n), S_OK);
    out.insert(out.end(), data, data + n * out_frame);
  }
  BYTE* data = nullptr;
  LONG n = 0;
  EXPECT_EQ(r->Flush(&data, &n), S_OK);
  out.insert(out.end(), data, data + n * out_frame);
  return Fnv(out) ^ out.size();
}

TEST(AudioResamplerTest, RateChangedSamplesArePinned) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "digests taken with x86-64's float arithmetic (no fused multiply-add)";
#endif
  const std::vector<DigestCase> cases = {
      // Every layout at the default level.
      {1, 1, 8, 44100, 1, 8, 48000, 1.0, 0x7a0ed882d7ce71e3ull},
      {1, 1, 8, 44100, 1, 16, 48000, 1.0, 0xb4f6d9befe812239ull},
      {1, 1, 8, 44100, 2, 8, 48000, 1.0, 0x31fecf2a3aceee73ull},
      {1, 1, 8, 44100, 2, 16, 48000, 1.0, 0x81bbf56d63eec8fbull},
      {1, 2, 8, 44100, 1, 8, 48000, 1.0, 0xa60483c8ad8d4719ull},
      {1, 2, 8, 44100, 1, 16, 48000, 1.0, 0x66257d0591bd4b45ull},
      {1, 2, 8, 44100, 2, 8, 48000, 1.0, 0x63b5f6356a133384ull},
      {1, 2, 8, 44100, 2, 16, 48000, 1.0, 0xc39145884c686346ull},
      {1, 1, 16, 44100, 1, 8, 48000, 1.0, 0xf15304c0b83992edull},
      {1, 1, 16, 44100, 1, 16, 48000, 1.0, 0xfb9d1d8137ed8d8full},
      {1, 1, 16, 44100, 2, 8, 48000, 1.0, 0x73a946f021b1fbdfull},
      {1, 1, 16, 44100, 2, 16, 48000, 1.0, 0x7525523f626bbcfbull},
      {1, 2, 16, 44100, 1, 8, 48000, 1.0, 0x7d16cca297bac67eull},
      {1, 2, 16, 44100, 1, 16, 48000, 1.0, 0xcbde1fe24c03b574ull},
      {1, 2, 16, 44100, 2, 8, 48000, 1.0, 0x9d426acea97f73abull},
      {1, 2, 16, 44100, 2, 16, 48000, 1.0, 0x163c95633a66c0c5ull},
      // Every level, down and up, stereo and mono.
      {0, 2, 16, 48000, 2, 16, 44100, 1.0, 0x594ca8c13d04e50dull},
      {1, 2, 16, 48000, 2, 16, 44100, 1.0, 0x446ab4d94f81f53eull},
      {2, 2, 16, 48000, 2, 16, 44100, 1.0, 0x5181e8b607fa2ad9ull},
      {3, 2, 16, 48000, 2, 16, 44100, 1.0, 0x665b3ef85bd7ceb4ull},
      {0, 1, 16, 32000, 1, 16, 48000, 1.0, 0x8297c161447c3d60ull},
      {2, 1, 16, 32000, 1, 16, 48000, 1.0, 0x5059905be236a260ull},
      {3, 1, 16, 32000, 1, 16, 48000, 1.0, 0xe3a4b6a5f83953c7ull},
      {3, 2, 8, 22050, 2, 16, 48000, 1.0, 0xc879971673e22fc7ull},
      // Large ratios: six outputs per input, one output per six inputs.
      {1, 2, 16, 8000, 2, 16, 48000, 1.0, 0xc67f197f1ba9023full},
      {2, 2, 16, 48000, 2, 16, 8000, 1.0, 0x5ec7ef7b0ad76274ull},
      {1, 1, 8, 48000, 2, 16, 8000, 1.0, 0x636f72cec3ec3563ull},
      // Gains: below one, clamping, and far beyond any sample range.
      {1, 2, 16, 44100, 2, 16, 48000, 0.3, 0x8fb8eef50ff1782ull},
      {1, 2, 16, 48000, 2, 16, 44100, 2.5, 0xa29c118d0d3ff1b2ull},
      {1, 2, 8, 48000, 2, 8, 44100, 3.0, 0xcd96725d5d546bb3ull},
      {1, 1, 8, 44100, 2, 16, 48000, 2.0, 0x132535bc4167c5b7ull},
      {1, 2, 16, 44100, 1, 8, 48000, 1.7, 0x3acc151115ffc506ull},
      {2, 2, 16, 44100, 2, 16, 48000, 1.0e12, 0xfc88914447dd2dd1ull},
      {2, 1, 8, 44100, 2, 8, 48000, -1.0e12, 0x659411066b65f025ull},
      {1, 1, 16, 48000, 2, 16, 44100, -1.0e12, 0x0cc4808ac240dd0bull},
      {3, 2, 16, 44100, 1, 16, 48000, 1.0e30, 0xb2f1931bd7696319ull},
  };
  using Kernel = AudioResampler::Kernel;
  for (const auto& [kernel, name] : {std::pair{Kernel::kPortable, "portable"}, std::pair{Kernel::kSse2, "SSE2"}}) {
    if (!AudioResampler::HasKernel(kernel)) continue;
    for (const DigestCase& c : cases) {
      const std::uint64_t got = RateChangeDigest(c, kernel);
      EXPECT_EQ(got, c.digest) << name << ", " << DigestName(c) << ": 0x" << std::hex << got;
    }
  }
}

// Gains and rates far outside what clips carry: the samples stay on the
// right side of their limits, and the loop never reads outside its tables.
TEST(AudioResamplerTest, ExtremeGainsAndRatesStayWithinTheirLimits) {
  // 8-bit stereo to 16-bit stereo at a gain that takes the value beyond 32
  // bits once scaled to 16 bits: full level stays positive, the floor negative.
  for (const auto& [level, limit] : std::vector<std::pair<BYTE, int>>{{255, 32767}, {0, -32768}}) {
    auto r = Make(Pcm(2, 44100, 8), Pcm(2, 48000, 16));
    r->SetGain(1.0e6);
    ASSERT_EQ(r->Reset(), S_OK);
    std::vector<BYTE> input(2 * 2000, level);
    BYTE* data = nullptr;
    LONG n = 0;
    ASSERT_EQ(r->Convert(input.data(), 2000, &data, &n), S_OK);
    ASSERT_GT(n, 100);
    const auto got = AsSamples(data, static_cast<std::size_t>(n) * 4);
    for (std::size_t i = 40; i < got.size(); ++i) ASSERT_EQ(got[i], limit) << "input " << int{level} << " sample " << i;
  }
  // An output rate so far below the input's that the phase step passes any
  // 32-bit integer: one output sample at the start, then none for as long.
  auto r = Make(Pcm(1, 4000000000u, 16), Pcm(1, 10, 16));
  EXPECT_EQ(r->Delay(), 0);
  ASSERT_EQ(r->Reset(), S_OK);
  std::vector<BYTE> input(2 * 500, 0x40);
  BYTE* data = nullptr;
  LONG n = -1;
  ASSERT_EQ(r->Convert(input.data(), 500, &data, &n), S_OK);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(r->Convert(input.data(), 500, &data, &n), S_OK);
  EXPECT_EQ(n, 0);
  // And so far above it that the delay passes a 32-bit count: no block is made.
  auto up = Make(Pcm(1, 1, 16), Pcm(1, 4000000000u, 16));
  EXPECT_EQ(up->Delay(), 2147483647);
  ASSERT_EQ(up->Reset(), S_OK);
  EXPECT_EQ(up->Convert(input.data(), 1, &data, &n), E_OUTOFMEMORY);
}

// ffmpeg's own resampler on the same tones: the two outputs agree closely.
TEST_F(MediaTest, ResamplingAgreesWithFfmpegAresample) {
  const auto tones = Tones({{997, 0.3}, {5003, 0.2}, {11025, 0.1}}, 44100, 44100, 2);
  const std::string in_path = File("in.wav"), out_path = File("out.wav");
  ASSERT_TRUE(vantor::testing::WriteBytes(in_path, WaveFile(2, 44100, 16, AsBytes(tones))));
  ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-i", in_path, "-af", "aresample=48000", "-c:a", "pcm_s16le", out_path}));
  const auto file = vantor::testing::ReadBytes(out_path);
  // ffmpeg writes a canonical header with maybe a LIST chunk: find "data".
  std::size_t at = 12;
  std::vector<std::int16_t> theirs;
  while (at + 8 <= file.size()) {
    const std::uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | file[at + 7] << 24;
    if (std::memcmp(&file[at], "data", 4) == 0) {
      theirs = AsSamples(file.data() + at + 8, std::min<std::size_t>(size, file.size() - at - 8));
      break;
    }
    at += 8 + size + (size & 1);
  }
  ASSERT_FALSE(theirs.empty());
  auto r = Make(Pcm(2, 44100, 16), Pcm(2, 48000, 16));
  ASSERT_EQ(r->SetQuality(2), S_OK);
  auto input = AsBytes(tones);
  const auto bytes = RunClip(*r, input, 4, 4, 4410);
  const auto ours = AsSamples(bytes.data(), bytes.size());
  EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()), 8.0);
  const std::size_t n = std::min(ours.size(), theirs.size());
  // Our output lies delay - L·ratio/2 frames after the exact time (level 2:
  // L = 65); ffmpeg's is exact. Compare each channel with theirs read there.
  const double shift = r->Delay() - 65 * 48000.0 / 44100 / 2;
  for (std::size_t c = 0; c < 2; ++c) {
    const auto reference = FractionalShift(std::vector<std::int16_t>(theirs.begin(), theirs.begin() + n), shift, 2, c);
    std::vector<double> mine(n / 2);
    for (std::size_t i = 0; i < mine.size(); ++i) mine[i] = ours[2 * i + c];
    EXPECT_GT(SnrDb(reference, mine, 1000, mine.size() - 1000), 40.0) << "channel " << c;
  }
}

}  // namespace
}  // namespace vps::test
