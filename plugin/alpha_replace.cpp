#include "plugin/alpha_replace.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

SHORT AlphaReplaceMode = kModeBlue;

SHORT LoadAlphaReplaceMode(Handle settings) {
  if (HandleSize(settings) < sizeof(SHORT)) return kModeBlue;
  SHORT mode;
  std::memcpy(&mode, *settings, sizeof mode);
  return mode < 0 ? kModeBlue : mode;
}

EffectRecord* EffectRecordOf(Handle effect) {
  if (HandleSize(effect) < sizeof(EffectRecord)) return nullptr;
  return reinterpret_cast<EffectRecord*>(*effect);
}

void RenderAlphaReplace(const BYTE* a, const BYTE* b, BYTE* destination, SHORT width, SHORT height) {
  if (width <= 0 || height <= 0) return;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const SHORT mode = AlphaReplaceMode;
  for (std::size_t i = 0; i < count; ++i, a += 4, b += 4, destination += 4) {
    destination[0] = a[0];
    destination[1] = a[1];
    destination[2] = a[2];
    if (mode >= 0 && mode <= 3)
      destination[3] = b[mode];
    else if (mode == 4)
      destination[3] = static_cast<BYTE>(255 - b[3]);
    else
      destination[3] = static_cast<BYTE>((77 * b[2] + 150 * b[1] + 29 * b[0]) >> 8);
  }
}

namespace {

struct Picture {
  SHORT width = 0, height = 0;
  BYTE* pixels = nullptr;
};

// A pixel handle's counts (right - left, bottom - top, each cut to 16 bits) and
// pixels; false when the handle holds no whole pixel record.
bool ReadPicture(Handle h, Picture& p) {
  if (HandleSize(h) < kPixelRecordSize) return false;
  LONG bounds[4];
  std::memcpy(bounds, *h + kPixelBoundsOffset, sizeof bounds);
  // Taken in 64 bits: bounds far apart must not overflow before the cut.
  p.width = static_cast<SHORT>(static_cast<std::int64_t>(bounds[2]) - bounds[0]);
  p.height = static_cast<SHORT>(static_cast<std::int64_t>(bounds[3]) - bounds[1]);
  p.pixels = static_cast<BYTE*>(PixelData(*h));
  return true;
}

}  // namespace

short RenderEffect(Handle effect) {
  const EffectRecord* record = EffectRecordOf(effect);
  if (!record) return kEffectBadRecords;
  AlphaReplaceMode = LoadAlphaReplaceMode(record->settings);
  Picture out, a, b;
  if (!ReadPicture(record->destination, out)) return kEffectBadRecords;
  if (out.width <= 0 || out.height <= 0) return 0;
  // A and B must hold the destination's pixels: reading past either is what a
  // size mismatch would otherwise do.
  if (!ReadPicture(record->imageA, a) || !ReadPicture(record->imageB, b)) return kEffectBadRecords;
  if (a.width != out.width || a.height != out.height || b.width != out.width || b.height != out.height)
    return kEffectBadRecords;
  if (!a.pixels || !b.pixels || !out.pixels) return kEffectBadRecords;
  RenderAlphaReplace(a.pixels, b.pixels, out.pixels, out.width, out.height);
  return 0;
}
