// Rendering through xEffect as the editor calls it: modes on chosen pixels,
// the stored mode's edge cases, other selectors, and records that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "plugin/tests/effect_fixture.h"

namespace {

using fxtest::EffectTest;
using fxtest::MakePicture;
using vantor::emu::EffectInstance;
using vantor::emu::Picture;

// A: two pixels whose colour must come through; B: (10, 20, 30, 40) and white with alpha 7.
const Picture kA = MakePicture(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
const Picture kB = MakePicture(2, 1, {10, 20, 30, 40, 255, 255, 255, 7});

struct RenderCase {
  const char* what;
  short selector;
  LONG settingsSize;  // -1: no settings handle
  SHORT stored;
  std::optional<std::pair<BYTE, BYTE>> alpha;  // nothing: the destination is left alone
};

const RenderCase kCases[] = {
    {"mode 0 blue", 0, 2, 0, {{10, 255}}},
    {"mode 1 green", 0, 2, 1, {{20, 255}}},
    {"mode 2 red", 0, 2, 2, {{30, 255}}},
    {"mode 3 alpha", 0, 2, 3, {{40, 7}}},
    {"mode 4 not alpha", 0, 2, 4, {{215, 248}}},
    {"mode 5 luminance, white gives 255", 0, 2, 5, {{21, 255}}},
    {"modes above 5 are luminance", 0, 2, 9, {{21, 255}}},
    {"no settings handle is blue", 0, -1, 0, {{10, 255}}},
    {"an empty settings handle is blue", 0, 0, 0, {{10, 255}}},
    {"a 1-byte settings handle is blue", 0, 1, 0, {{10, 255}}},
    {"a negative stored mode is blue", 0, 2, -2, {{10, 255}}},
    {"a larger handle uses its first two bytes", 0, 8, 3, {{40, 7}}},
    {"selector 2 does nothing", 2, 2, 3, std::nullopt},
    {"selector -1 does nothing", -1, 2, 3, std::nullopt},
};

TEST_F(EffectTest, RendersAAndTheChosenComponentOfBAsAlpha) {
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EffectInstance effect;
    if (c.settingsSize >= 0) effect.SetSettings(c.settingsSize, c.stored);
    if (c.settingsSize == 1) **effect.record().settings = 3;  // one byte is no mode
    Picture out = MakePicture(2, 1, std::vector<BYTE>(8, 0xEE));
    effect.SetPictures(kA, kB, out, 16, 8);  // bounds away from the origin
    EXPECT_EQ(plugin().Call(c.selector, effect.effect()), 0);
    if (c.alpha) {
      EXPECT_EQ(out.pixels, (std::vector<BYTE>{1, 2, 3, c.alpha->first, 5, 6, 7, c.alpha->second}));
    } else {
      EXPECT_EQ(out.pixels, std::vector<BYTE>(8, 0xEE));
    }
    EXPECT_TRUE(vantor::emu::HandleRequests().empty()) << "rendering asks the host for nothing";
  }
}

TEST_F(EffectTest, RendersEveryPixelOfALargerPicture) {
  std::vector<BYTE> a, b;
  for (int i = 0; i < 7 * 5; ++i) {
    a.insert(a.end(), {BYTE(i), BYTE(i + 1), BYTE(i + 2), 0});
    b.insert(b.end(), {0, 0, 0, BYTE(200 - i)});
  }
  const Picture pa = MakePicture(7, 5, a), pb = MakePicture(7, 5, b);
  Picture out;
  EffectInstance effect;
  effect.SetSettings(2, 3);
  ASSERT_EQ(effect.Render(plugin(), pa, pb, out), 0);
  for (int i = 0; i < 7 * 5; ++i) {
    EXPECT_EQ(out.pixels[i * 4 + 2], BYTE(i + 2)) << i;
    EXPECT_EQ(out.pixels[i * 4 + 3], BYTE(200 - i)) << i;
  }
}

// Records the plug-in must refuse (kEffectBadRecords) without drawing, or
// accept with nothing to draw.
TEST_F(EffectTest, RecordsThatDoNotFitRenderNothing) {
  const Picture small = MakePicture(1, 1, {9, 9, 9, 9});
  const Picture tall = MakePicture(2, 2, {});
  struct Case {
    const char* what;
    const Picture* a;
    const Picture* b;
    short result;
  };
  const Case cases[] = {
      {"B smaller than the destination", &kA, &small, kEffectBadRecords},
      {"A smaller than the destination", &small, &kB, kEffectBadRecords},
      {"A taller than the destination", &tall, &kB, kEffectBadRecords},
      {"both fit", &kA, &kB, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EffectInstance effect;
    Picture out = MakePicture(2, 1, std::vector<BYTE>(8, 0xEE));
    effect.SetPictures(*c.a, *c.b, out);
    EXPECT_EQ(plugin().Call(kSelectorRender, effect.effect()), c.result);
    if (c.result != 0) {
      EXPECT_EQ(out.pixels, std::vector<BYTE>(8, 0xEE));
    }
  }

  // Missing or short records.
  EffectInstance effect;
  Picture out = MakePicture(2, 1, std::vector<BYTE>(8, 0xEE));
  effect.SetPictures(kA, kB, out);
  EXPECT_EQ(plugin().Call(kSelectorRender, nullptr), kEffectBadRecords);
  Handle shortRecord = vantor::emu::NewHostHandle(sizeof(EffectRecord) - 1);
  EXPECT_EQ(plugin().Call(kSelectorRender, shortRecord), kEffectBadRecords);
  vantor::emu::DisposeHostHandle(shortRecord);
  for (Handle EffectRecord::*field : {&EffectRecord::imageA, &EffectRecord::imageB, &EffectRecord::destination}) {
    Handle kept = effect.record().*field;
    effect.record().*field = nullptr;
    EXPECT_EQ(plugin().Call(kSelectorRender, effect.effect()), kEffectBadRecords);
    Handle shortPixels = vantor::emu::NewHostHandle(static_cast<LONG>(kPixelRecordSize - 1));
    std::memcpy(*shortPixels, *kept, kPixelRecordSize - 1);
    effect.record().*field = shortPixels;
    EXPECT_EQ(plugin().Call(kSelectorRender, effect.effect()), kEffectBadRecords);
    vantor::emu::DisposeHostHandle(shortPixels);
    effect.record().*field = kept;
  }
  EXPECT_EQ(out.pixels, std::vector<BYTE>(8, 0xEE));
  EXPECT_EQ(plugin().Call(kSelectorRender, effect.effect()), 0);
  EXPECT_NE(out.pixels, std::vector<BYTE>(8, 0xEE));
}

// The counts are right - left and bottom - top cut to 16 bits: nothing is drawn
// when either is 0 or negative, and the pictures are not looked at then.
TEST_F(EffectTest, EmptyOrNegativeDestinationCountsDrawNothing) {
  for (LONG width : {0, 65536}) {  // 65536 cuts to 0
    SCOPED_TRACE(width);
    Picture out = MakePicture(width, 1, {});
    EffectInstance effect;
    effect.SetPictures(kA, kB, out);
    EXPECT_EQ(plugin().Call(kSelectorRender, effect.effect()), 0);
    EXPECT_EQ(out.pixels, MakePicture(width, 1, {}).pixels);
  }
  // right < left: counts negative.
  Picture out = MakePicture(2, 1, std::vector<BYTE>(8, 0xEE));
  EffectInstance effect;
  effect.SetPictures(kA, kB, out);
  // Each row: right < left, then bounds whose distance overflows 32 bits
  // (cut to 16 bits: -65535 is 1, so a count the pictures do not back is refused).
  const LONG cases[][4] = {{10, 0, 8, 1}, {0x7FFFFFF0, 0, -0x7FFFFFF0, 1}, {-0x7FFFFFFF, 0, 0x7FFFFFFF, 1}};
  for (const auto& bounds : cases) {
    std::memcpy(*effect.record().destination, bounds, sizeof bounds);
    plugin().Call(kSelectorRender, effect.effect());
    EXPECT_EQ(out.pixels, std::vector<BYTE>(8, 0xEE));
  }
}

}  // namespace
