// The audio settings in the registry and the clip audio converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "VntPlayServer/media/audio_settings.h"
#include "audio_test_util.h"
#include "media_test_util.h"
#include "platform/win/registry/registry.h"

namespace vps::test {
namespace {

constexpr char kKey[] = "Software\\Velmora\\Vantor\\VntPlayServer";

class AudioSettingsTest : public MediaTest {
 protected:
  void TearDown() override {
    SaveAudioSettings();  // releases the idle resampler
    MediaTest::TearDown();
  }
  static void SetValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  static bool GetValue(const char* name, DWORD* value) {
    DWORD type = 0, size = 4;
    return RegGetValueA(HKEY_CLASSES_ROOT, kKey, name, RRF_RT_REG_DWORD, &type, value, &size) == ERROR_SUCCESS;
  }
};

TEST_F(AudioSettingsTest, FirstLoadUsesTheDefaultsAndUnloadWritesThem) {
  LoadAudioSettings();
  LONG declick = 0, quality = -1;
  ASSERT_EQ(GetResampleParam(&declick, &quality), S_OK);
  EXPECT_EQ(declick, 1764);
  EXPECT_EQ(quality, 1);
  EXPECT_EQ(GetResampleParam(nullptr, nullptr), S_OK);
  EXPECT_EQ(AudioResampler::SharedInfo().declick_size, 1764);
  EXPECT_EQ(AudioResampler::SharedInfo().taps, 25);
  SaveAudioSettings();
  DWORD v = 0;
  ASSERT_TRUE(GetValue("Resample Quality", &v));
  EXPECT_EQ(v, 1u);
  ASSERT_TRUE(GetValue("Declick Size", &v));
  EXPECT_EQ(v, 1764u);
  EXPECT_EQ(AudioResampler::SharedInfo().instances, 0);
}

TEST_F(AudioSettingsTest, StoredValuesAreReadWhenTheyAreDwordsInRange) {
  struct Case {
    DWORD type;
    DWORD quality, declick;
    LONG want_quality, want_declick;
  };
  for (const Case& c : std::vector<Case>{{REG_DWORD, 3, 882, 3, 882},
                                         {REG_BINARY, 3, 882, 1, 1764},
                                         {REG_DWORD, 9, 1u << 30, 1, 1764}}) {
    SetValue("Resample Quality", c.type, &c.quality, 4);
    SetValue("Declick Size", c.type, &c.declick, 4);
    LoadAudioSettings();
    LONG declick = 0, quality = 0;
    GetResampleParam(&declick, &quality);
    EXPECT_EQ(quality, c.want_quality);
    EXPECT_EQ(declick, c.want_declick);
    EXPECT_EQ(AudioResampler::SharedInfo().declick_size, c.want_declick);
    // Back to the defaults for the next case.
    ASSERT_EQ(SetResampleParam(1764, 1), S_OK);
    SaveAudioSettings();
  }
}

TEST_F(AudioSettingsTest, ChangesWaitForTheNextClipAndAreRefusedWhileOnePlays) {
  LoadAudioSettings();
  ASSERT_EQ(SetResampleParam(882, 3), S_OK);
  EXPECT_EQ(AudioResampler::SharedInfo().declick_size, 882);
  EXPECT_EQ(AudioResampler::SharedInfo().taps, 25);  // not before the next clip
  const auto in = Pcm(2, 44100, 16);
  {
    ClipAudioConverter clip;
    ASSERT_EQ(clip.Init(44100 * 4, &in, 48000, 2, 16, 1.0, 0, 0, DeclickNone), S_OK);
    EXPECT_EQ(ClipConverterCount(), 1);
    EXPECT_EQ(AudioResampler::SharedInfo().phases, 1000);
    EXPECT_EQ(AudioResampler::SharedInfo().taps, 189);
    EXPECT_EQ(SetResampleParam(1764, 1), E_ACCESSDENIED);
    clip.Release();
    clip.Release();
    EXPECT_EQ(ClipConverterCount(), 0);
  }
  EXPECT_EQ(SetResampleParam(-1, 1), E_INVALIDARG);
  EXPECT_EQ(SetResampleParam(882, 4), E_INVALIDARG);
  EXPECT_EQ(SetResampleParam(kMaxDeclickSize + 1, 1), E_INVALIDARG);
  ASSERT_EQ(SetResampleParam(882, 1), S_OK);
  ClipAudioConverter clip;
  ASSERT_EQ(clip.Init(44100 * 4, &in, 48000, 2, 16, 1.0, 0, 0, DeclickNone), S_OK);
  EXPECT_EQ(AudioResampler::SharedInfo().taps, 25);
  // A size of 0 is stored but leaves the ramps.
  clip.Release();
  ASSERT_EQ(SetResampleParam(0, 1), S_OK);
  LONG declick = -1;
  GetResampleParam(&declick, nullptr);
  EXPECT_EQ(declick, 0);
  EXPECT_EQ(AudioResampler::SharedInfo().declick_size, 882);
}

TEST_F(AudioSettingsTest, ConverterCountsFramesAndRampsTheEndOnly) {
  LoadAudioSettings();
  const auto in = Pcm(1, 44100, 16);
  ClipAudioConverter clip;
  EXPECT_EQ(clip.Init(100, nullptr, 44100, 1, 16, 1.0, 0, 0, 0), E_UNEXPECTED);
  // 4000 frames and one odd byte; the same rate and format, declick at the end.
  ASSERT_EQ(clip.Init(8001, &in, 44100, 1, 16, 1.0, 0, 0, DeclickRight), S_OK);
  std::vector<std::int16_t> samples(5000, 10000);
  auto bytes = AsBytes(samples);
  BYTE* data = nullptr;
  DWORD got = 0;
  // A partial frame waits for the next call's bytes; bytes past the clip are ignored.
  ASSERT_EQ(clip.Convert(bytes.data(), 3001, &data, &got), S_OK);
  EXPECT_EQ(got, 3000u);
  const auto first = AsSamples(data, got);
  EXPECT_EQ(first.front(), 10000);  // no ramp at the start
  ASSERT_EQ(clip.Convert(bytes.data() + 3001, 10000 - 3001, &data, &got), S_OK);
  EXPECT_EQ(got, 5000u);
  const auto rest = AsSamples(data, got);
  EXPECT_LT(rest.back(), 10);  // ramped down at the end
  ASSERT_EQ(clip.Convert(bytes.data(), 100, &data, &got), S_OK);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(clip.Flush(&data, &got), S_FALSE);
  EXPECT_EQ(got, 0u);

  // Unsupported output: the error of the format check, the converter still counted.
  ClipAudioConverter bad;
  EXPECT_EQ(bad.Init(100, &in, 44100, 3, 16, 1.0, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(ClipConverterCount(), 2);
  bad.Release();
  EXPECT_EQ(ClipConverterCount(), 1);
}

// A file's read pieces end where its sectors do, not where its frames do: the
// bytes of every call are one stream, so no frame is split, shifted or lost,
// whatever the frame's size (the channels of a stereo frame never swap).
TEST_F(AudioSettingsTest, ConverterJoinsFramesSplitBetweenCalls) {
  LoadAudioSettings();
  for (const auto& [channels, bits] : {std::pair<WORD, WORD>{1, 8}, {2, 8}, {1, 16}, {2, 16}}) {
    SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) + " bits");
    const auto in = Pcm(channels, 48000, bits);
    const std::size_t frames = 3000, size = frames * in.nBlockAlign;
    std::vector<BYTE> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + i / 251);
    ClipAudioConverter clip;
    ASSERT_EQ(clip.Init(static_cast<DWORD>(size), &in, 48000, channels, bits, 1.0, 0, 0, DeclickNone), S_OK);
    std::vector<BYTE> out;
    std::size_t at = 0;
    for (std::size_t piece : {1, 3, 0, 5, 2, 1001, 7, 4, 6, 99999}) {
      piece = std::min(piece, size - at);
      std::vector<BYTE> copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + piece));
      BYTE* data = nullptr;
      DWORD got = 0;
      ASSERT_EQ(clip.Convert(copy.data(), static_cast<DWORD>(piece), &data, &got), S_OK);
      EXPECT_EQ(got % in.nBlockAlign, 0u);
      out.insert(out.end(), data, data + got);
      at += piece;
    }
    ASSERT_EQ(at, size);
    EXPECT_TRUE(out == bytes) << out.size() << " bytes out of " << size;
  }
}

TEST_F(AudioSettingsTest, ConverterFadesExponentiallyAndResamples) {
  LoadAudioSettings();
  const auto in = Pcm(2, 44100, 16);
  ClipAudioConverter clip;
  ASSERT_EQ(clip.Init(44100 * 4, &in, 48000, 2, 16, 0.5, 0.1, 0.1, DeclickNone), S_OK);
  auto bytes = AsBytes(Tones({{0.0001, 0.0}}, 44100, 44100, 2));
  for (auto& b : bytes) b = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) bytes[i + 1] = 0x40;  // 16384
  std::vector<std::int16_t> out;
  BYTE* data = nullptr;
  DWORD got = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 4410 * 4) {
    ASSERT_EQ(clip.Convert(bytes.data() + at, 4410 * 4, &data, &got), S_OK);
    const auto s = AsSamples(data, got);
    out.insert(out.end(), s.begin(), s.end());
  }
  ASSERT_EQ(clip.Flush(&data, &got), S_OK);
  const auto s = AsSamples(data, got);
  out.insert(out.end(), s.begin(), s.end());
  EXPECT_NEAR(out.size() / 2.0, 48000, 2);
  EXPECT_EQ(out[0], 0);                       // starts near silence (2^-15)
  EXPECT_NEAR(out[2 * 24000], 8192, 2);       // the volume in the middle
  EXPECT_LT(std::abs(out[out.size() - 2]), 2);  // ends near silence
}

}  // namespace
}  // namespace vps::test
