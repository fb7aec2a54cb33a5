// libjpeg-turbo's quality in hundredths, so that its bytes can be matched to
// another coder's within 2 %: a whole quality gives jpeg_set_quality's own
// tables; between two whole ones the tables' scale moves evenly from the one's
// to the other's (libjpeg's steps at high quality are 2 % of the scale, and
// more than that in bytes).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

extern "C" {
#include <jpeglib.h>
}

namespace vantor::bench {

// libjpeg's scale of a whole quality, in percent (as jpeg_quality_scaling).
inline long WholeQualityScale(int quality) {
  quality = std::clamp(quality, 1, 100);
  return quality < 50 ? 5000 / quality : 200 - 2 * quality;
}

// The scale of a quality in hundredths (100 .. 10000), in hundredths of a
// percent; it never grows with the quality.
inline long FineQualityScale(int hundredths) {
  hundredths = std::clamp(hundredths, 100, 10000);
  const int whole = hundredths / 100, part = hundredths % 100;
  const long a = 100 * WholeQualityScale(whole), b = 100 * WholeQualityScale(std::min(whole + 1, 100));
  return a + (b - a) * part / 100;
}

// The compressor's two tables at a quality in hundredths: libjpeg's base
// tables (Annex K's, its quality 50) times the scale, rounded and held to
// baseline's 1..255 as jpeg_set_quality holds them.
inline void SetFineQuality(j_compress_ptr c, int hundredths) {
  jpeg_set_quality(c, 50, TRUE);  // scale 100 %: the base tables themselves
  const long scale = FineQualityScale(hundredths);
  for (int t = 0; t < 2; ++t) {
    unsigned int scaled[DCTSIZE2];
    for (int i = 0; i < DCTSIZE2; ++i)
      scaled[i] = static_cast<unsigned int>(std::clamp((c->quant_tbl_ptrs[t]->quantval[i] * scale + 5000) / 10000, 1L, 255L));
    jpeg_add_quant_table(c, t, scaled, 100, TRUE);
  }
}

// The quality in hundredths whose bytes come nearest `target`, `bytesAt(q)`
// being the bytes at quality q, which grow with it; and those bytes.
struct FineMatch {
  int quality = 10000;
  std::size_t bytes = 0;
  // Apart from the target by at most 2 %.
  bool Within2Percent(std::size_t target) const {
    return std::fabs(double(bytes) - double(target)) <= 0.02 * double(target);
  }
};
template <typename BytesAt>
FineMatch MatchBytes(BytesAt&& bytesAt, std::size_t target) {
  int lo = 100, hi = 10000;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (bytesAt(mid) < target) lo = mid + 1;
    else hi = mid;
  }
  FineMatch best{lo, bytesAt(lo)};
  if (lo > 100) {
    const std::size_t below = bytesAt(lo - 1);
    const auto gap = [target](std::size_t b) { return b > target ? b - target : target - b; };
    if (gap(below) < gap(best.bytes)) best = {lo - 1, below};
  }
  // Where the whole quality above gives the same bytes, its own tables.
  if (const int whole = (best.quality + 99) / 100 * 100; whole != best.quality && bytesAt(whole) == best.bytes)
    best.quality = whole;
  return best;
}

}  // namespace vantor::bench
