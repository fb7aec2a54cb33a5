// libjpeg-turbo's quality in hundredths, so that its bytes (within 2 %) or its
// PSNR can be matched to another coder's: a whole quality gives
// jpeg_set_quality's own tables; between two whole ones the tables' scale
// moves evenly from the one's to the other's (libjpeg's steps at high quality
// are 2 % of the scale, and more than that in bytes).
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

// The quality in hundredths within [lo, hi] whose measure comes nearest
// `target`, `valueAt(q)` being the measure at quality q, which grows with it
// there (bytes, or PSNR); and that measure.
struct FineMatch {
  int quality = 10000;
  double value = 0;
  // Apart from the target by at most 2 %.
  bool Within2Percent(double target) const { return std::fabs(value - target) <= 0.02 * target; }
};
template <typename ValueAt>
FineMatch MatchRising(ValueAt&& valueAt, double target, int lo = 100, int hi = 10000) {
  const int first = lo;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (double(valueAt(mid)) < target) lo = mid + 1;
    else hi = mid;
  }
  FineMatch best{lo, double(valueAt(lo))};
  if (lo > first) {
    const double below = double(valueAt(lo - 1));
    if (std::fabs(below - target) < std::fabs(best.value - target)) best = {lo - 1, below};
  }
  // Where the whole quality above gives the same measure, its own tables.
  if (const int whole = (best.quality + 99) / 100 * 100; whole != best.quality && double(valueAt(whole)) == best.value)
    best.quality = whole;
  return best;
}

// The quality whose bytes, `bytesAt(q)`, come nearest `target`.
template <typename BytesAt>
FineMatch MatchBytes(BytesAt&& bytesAt, std::size_t target) {
  return MatchRising(bytesAt, double(target));
}

// Where the peer's luma comes nearest ours, `lumaAt(dct, q)` being its luma
// with a DCT at a quality in hundredths: with the timed rows' DCT where it
// reaches ours at the quality of equal bytes, `equalBytes`, else with the
// accurate DCT (the fast one loses precision at high qualities, where its
// luma falls as the quality rises); searched below that quality where the
// luma there reaches ours, else above it. The quality, and the DCT.
struct EqualLuma {
  int quality;
  J_DCT_METHOD dct;
};
template <typename LumaAt>
EqualLuma MatchLuma(LumaAt&& lumaAt, double luma, int equalBytes, J_DCT_METHOD dct) {
  const J_DCT_METHOD method = lumaAt(dct, equalBytes) >= luma ? dct : JDCT_ISLOW;
  const bool below = lumaAt(method, equalBytes) >= luma;
  const auto at = [&](int q) { return lumaAt(method, q); };
  return {MatchRising(at, luma, below ? 100 : equalBytes, below ? equalBytes : 10000).quality, method};
}

}  // namespace vantor::bench
