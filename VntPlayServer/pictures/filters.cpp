/*
 * Smooths pictures in place with a 1-2-1 kernel, either as field-stored planes or as interleaved
 * four-byte pixels. The horizontal pass runs first and the vertical pass works on its result.
 * Plain passes carry the old values of the samples they overwrite, while protected passes take a
 * full copy and compute new samples from it. The flatness test of a protected pass reads the live
 * alpha, which that pass is also smoothing, so the order of its loops and of the alpha writes
 * affects the output.
 */
#include "filters.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vnt::pictures {

namespace {

// The 2 rounds to nearest: 10, 20, 40 give 92 >> 2 = 23. Three samples of 255 give 1022 >> 2 =
// 255, so the result fits a byte.
inline std::uint8_t Kernel(int a, int s, int b) { return static_cast<std::uint8_t>((a + 2 * s + b + 2) >> 2); }

// Smooths count samples `step` apart, first and last staying, from a copy.
void Smooth(std::uint8_t* p, int count, std::ptrdiff_t step) {
  if (count < 3) return;
  // These hold values from before the pass; reading p[(i - 1) * step] instead would feed smoothed
  // samples back in.
  int prev = p[0], cur = p[step];
  for (int i = 1; i < count - 1; ++i) {
    const int next = p[(i + 1) * step];
    p[i * step] = Kernel(prev, cur, next);
    prev = cur;
    cur = next;
  }
}

// ---- YCrCb image ----

struct Fields {
  const PlaneView& p;
  int half() const { return p.height / 2; }
  // Field f, field line l.
  std::uint8_t* Y(int f, int l) const { return p.YLine(2 * l + f); }
  std::uint8_t* A(int f, int l) const { return p.ALine(2 * l + f); }
};

// The comparison is strict: a limit of 1 calls a sample flat when all four neighbours equal it,
// and a limit of 0 calls nothing flat, so colour is then smoothed throughout the inner area.
bool Flat(int a, int n1, int n2, int n3, int n4, int limit) {
  return std::abs(a - n1) < limit && std::abs(a - n2) < limit && std::abs(a - n3) < limit && std::abs(a - n4) < limit;
}

void HorizontalPlain(const PlaneView& p) {
  for (int k = 0; k < p.height; ++k) {
    if (p.ycrcb) {
      std::uint8_t* l = p.YLine(k);
      Smooth(l + 1, p.width, 2);      // Y
      Smooth(l, p.width / 2, 4);      // Cb
      Smooth(l + 2, p.width / 2, 4);  // Cr
    }
    if (p.alpha) Smooth(p.ALine(k), p.width, 1);
  }
}

// Vertical smoothing of each byte column over `lines` lines given by `line`.
template <class LineFn>
void Vertical(int lines, int bytes, LineFn line) {
  if (lines < 3) return;
  std::vector<std::uint8_t> above(line(0), line(0) + bytes), cur(line(1), line(1) + bytes);
  for (int l = 1; l < lines - 1; ++l) {
    std::uint8_t* out = line(l);
    const std::uint8_t* below = line(l + 1);
    for (int i = 0; i < bytes; ++i) out[i] = Kernel(above[i], cur[i], below[i]);
    above.swap(cur);
    // The next round overwrites this line, so its old bytes are saved now. They are copied, not
    // swapped, because below points into the picture.
    std::memcpy(cur.data(), below, static_cast<std::size_t>(bytes));
  }
}

void FieldPlain(const PlaneView& p) {
  const Fields f{p};
  for (int field = 0; field < 2; ++field) {
    // A given byte offset holds the same component on each line, so Cb, Y and Cr can be smoothed
    // as plain byte columns without mixing.
    if (p.ycrcb) Vertical(f.half(), 2 * p.width, [&](int l) { return f.Y(field, l); });
    if (p.alpha) Vertical(f.half(), p.width, [&](int l) { return f.A(field, l); });
  }
}

// Picture lines 2 .. H-3 with their neighbours; lines 0, 1, H-2, H-1 stay.
template <class LineFn>
void FrameLines(int height, int bytes, LineFn line) {
  if (height < 6) return;
  std::vector<std::uint8_t> above(line(1), line(1) + bytes), cur(line(2), line(2) + bytes);
  for (int k = 2; k <= height - 3; ++k) {
    std::uint8_t* out = line(k);
    const std::uint8_t* below = line(k + 1);
    for (int i = 0; i < bytes; ++i) out[i] = Kernel(above[i], cur[i], below[i]);
    above.swap(cur);
    std::memcpy(cur.data(), below, static_cast<std::size_t>(bytes));
  }
}

void FramePlain(const PlaneView& p) {
  if (p.ycrcb) FrameLines(p.height, 2 * p.width, [&](int k) { return p.YLine(k); });
  if (p.alpha) FrameLines(p.height, p.width, [&](int k) { return p.ALine(k); });
}

// A copy of the planes as they were before a protected pass.
struct Original {
  std::vector<std::uint8_t> y, a;
  // Must stay declared after y and a: members are initialised in declaration order, and the view
  // takes pointers into both vectors.
  PlaneView view;
  explicit Original(const PlaneView& p)
      : y(p.YLine(0), p.YLine(0) + 2 * static_cast<std::size_t>(p.width) * p.height),
        a(p.ALine(0), p.ALine(0) + static_cast<std::size_t>(p.width) * p.height),
        view{y.data(), a.data(), p.width, p.height} {}
};

void HorizontalProtected(const PlaneView& p, int limit) {
  const Original o(p);
  const Fields f{p}, of{o.view};
  // The first and last line of each field keep both colour and alpha, since they lack a neighbour
  // in their own field.
  for (int l = 1; l <= f.half() - 2; ++l) {
    for (int field = 0; field < 2; ++field) {
      std::uint8_t* y = f.Y(field, l);
      const std::uint8_t* oy = of.Y(field, l);
      const std::uint8_t* a = f.A(field, l);
      const std::uint8_t* up = f.A(field, l - 1);
      const std::uint8_t* down = f.A(field, l + 1);
      auto flat = [&](int x) { return Flat(a[x], a[x - 1], a[x + 1], up[x], down[x], limit); };
      for (int pair = 1; pair <= p.width / 2 - 2; ++pair) {
        const int b = 4 * pair;
        const bool leftFlat = flat(2 * pair), rightFlat = flat(2 * pair + 1);
        if (!leftFlat) y[b + 1] = Kernel(oy[b - 3], oy[b + 1], oy[b + 3]);
        if (!rightFlat) y[b + 3] = Kernel(oy[b - 1], oy[b + 3], oy[b + 5]);
        // The pair shares its chroma, so it stays only when both pixels are flat; one pixel at an
        // edge is enough to smooth it.
        if (!(leftFlat && rightFlat)) {
          y[b] = Kernel(oy[b - 4], oy[b], oy[b + 4]);
          y[b + 2] = Kernel(oy[b - 2], oy[b + 2], oy[b + 6]);
        }
      }
      // Done after the colour of this line, so its own tests see its old alpha; the tests on the
      // next field line see this smoothed one as their upper neighbour.
      Smooth(f.A(field, l), p.width, 1);
    }
  }
}

void FieldProtected(const PlaneView& p, int limit) {
  const Original o(p);
  const Fields f{p}, of{o.view};
  // Columns are the outer loop: the test at x sees alpha already smoothed at x - 1 and still
  // unsmoothed at x and x + 1.
  for (int x = 1; x <= p.width - 2; ++x) {
    for (int field = 0; field < 2; ++field) {
      for (int l = 1; l <= f.half() - 2; ++l) {
        const std::uint8_t* a = f.A(field, l);
        if (Flat(a[x], a[x - 1], a[x + 1], f.A(field, l - 1)[x], f.A(field, l + 1)[x], limit)) continue;
        // Byte 2x is Cb for an even x and Cr for an odd one: x = 4 covers bytes 8 and 9, x = 5
        // covers 10 and 11. Each pixel's test thus decides one of the pair's two chroma bytes.
        for (int i : {2 * x, 2 * x + 1})
          f.Y(field, l)[i] = Kernel(of.Y(field, l - 1)[i], of.Y(field, l)[i], of.Y(field, l + 1)[i]);
      }
    }
    // Alpha is smoothed whether flat or not, and after the colour tests of this column, which need
    // its old values.
    for (int field = 0; field < 2; ++field)
      for (int l = 1; l <= f.half() - 2; ++l)
        f.A(field, l)[x] = Kernel(of.A(field, l - 1)[x], of.A(field, l)[x], of.A(field, l + 1)[x]);
  }
}

void FrameProtected(const PlaneView& p, int limit) {
  const Original o(p);
  const PlaneView& op = o.view;
  for (int x = 1; x <= p.width - 2; ++x) {
    // j counts pairs of lines, so k runs over 2 to height - 3 for an even height: with 576 lines,
    // j ends at 286 and k at 573.
    for (int j = 1; j <= p.height / 2 - 2; ++j) {
      for (int k : {2 * j + 1, 2 * j}) {
        const std::uint8_t* a = p.ALine(k);
        if (Flat(a[x], a[x - 1], a[x + 1], p.ALine(k - 1)[x], p.ALine(k + 1)[x], limit)) continue;
        for (int i : {2 * x, 2 * x + 1}) p.YLine(k)[i] = Kernel(op.YLine(k - 1)[i], op.YLine(k)[i], op.YLine(k + 1)[i]);
      }
    }
    for (int k = 2; k <= p.height - 3; ++k) p.ALine(k)[x] = Kernel(op.ALine(k - 1)[x], op.ALine(k)[x], op.ALine(k + 1)[x]);
  }
}

}  // namespace

void FiltrateFields(const PlaneView& p, int type, int limit) {
  // The protected passes read both planes without testing them, so a view lacking one falls back
  // to the plain passes, which ignore the limit.
  const bool protect = (type & kFilterProtectAlpha) && p.ycrcb && p.alpha;
  if (type & kFilterHorizontal) protect ? HorizontalProtected(p, limit) : HorizontalPlain(p);
  // Frame smoothing wins when both vertical bits are set.
  if (type & kFilterFrame)
    protect ? FrameProtected(p, limit) : FramePlain(p);
  else if (type & kFilterField)
    protect ? FieldProtected(p, limit) : FieldPlain(p);
}

void FiltratePixels(std::uint8_t* px, int width, int height, int type, int limit) {
  const std::size_t stride = 4 * static_cast<std::size_t>(width);
  const bool protect = type & kFilterProtectAlpha;
  auto at = [&](std::uint8_t* base, int x, int y) { return base + y * stride + 4 * static_cast<std::size_t>(x); };
  if (type & kFilterHorizontal) {
    if (!protect) {
      // The four components are smoothed separately, each with the same component of the pixels 4
      // bytes away.
      for (int y = 0; y < height; ++y)
        for (int c = 0; c < 4; ++c) Smooth(at(px, 0, y) + c, width, 4);
    } else {
      std::vector<std::uint8_t> orig(px, px + stride * height);
      // The top and bottom rows are left out because the flatness test needs a row above and
      // below; the plain pass smooths them too.
      for (int y = 1; y <= height - 2; ++y) {
        for (int x = 1; x <= width - 2; ++x) {
          std::uint8_t* cur = at(px, x, y);
          const std::uint8_t *o = at(orig.data(), x, y), *l = o - 4, *r = o + 4;
          // Offsets -1 and 7 are the alpha bytes of the left and right pixels. The left and upper
          // alphas have already been smoothed in this pass, unless they are border samples.
          if (!Flat(cur[3], cur[-1], cur[7], at(px, x, y - 1)[3], at(px, x, y + 1)[3], limit))
            for (int c = 0; c < 3; ++c) cur[c] = Kernel(l[c], o[c], r[c]);
          // Written after the test, which needs this pixel's old alpha.
          cur[3] = Kernel(l[3], o[3], r[3]);
        }
      }
    }
  }
  if (type & (kFilterFrame | kFilterField)) {
    if (!protect) {
      Vertical(height, static_cast<int>(stride), [&](int y) { return px + y * stride; });
    } else {
      // A fresh copy, so that this pass starts from the result of the horizontal one.
      std::vector<std::uint8_t> orig(px, px + stride * height);
      for (int y = 1; y <= height - 2; ++y) {
        for (int x = 1; x <= width - 2; ++x) {
          std::uint8_t* cur = at(px, x, y);
          const std::uint8_t *o = at(orig.data(), x, y), *u = o - stride, *d = o + stride;
          if (!Flat(cur[3], cur[-1], cur[7], at(px, x, y - 1)[3], at(px, x, y + 1)[3], limit))
            for (int c = 0; c < 3; ++c) cur[c] = Kernel(u[c], o[c], d[c]);
          cur[3] = Kernel(u[3], o[3], d[3]);
        }
      }
    }
  }
}

}  // namespace vnt::pictures
