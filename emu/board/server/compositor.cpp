// What the board puts on air each frame: channels A and B (a live input, a
// bank with its border, black, the key colour or bars), mixed by the blender
// through the alpha bank and its look-up tables or the external key, with the
// FIFOs' title regions keyed into the title bank's channel or over the
// program. Also the bank writes that
// turn FIFO blocks and bank calls into bank pictures.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "emu/board/server/server_model.h"
#include "formats/boardjpeg/alpha_field.h"
#include "formats/boardjpeg/board_decoder.h"

namespace vantor::emu {

using server::Bank;
using server::Rect;

namespace {

constexpr std::size_t kUnitBytes = 12;
constexpr std::size_t kMaxFieldPixels = 720 * 288;
constexpr std::size_t kPageBytes = 4096;

// One output line of a channel: 2 bytes a pixel, Cb Y Cr Y.
using Line = std::vector<std::uint8_t>;

// Unpacks 4 pixels of a packed unit into Cb Y Cr Y Cb Y Cr Y and 4 alphas.
void Unpack(const std::uint8_t* u, std::uint8_t* yuv, std::uint8_t* alpha) {
  yuv[0] = u[0], yuv[1] = u[1], yuv[2] = u[4], yuv[3] = u[5];
  yuv[4] = u[8], yuv[5] = u[9], yuv[6] = u[6], yuv[7] = u[3];
  alpha[0] = u[2], alpha[1] = u[7], alpha[2] = u[10], alpha[3] = u[11];
}

}  // namespace

// ---- bank writes --------------------------------------------------------------

void BoardServer::Impl::WritePlainField(Bank& bank, int field, const std::uint8_t* data, std::size_t bytes,
                                        std::optional<Rect> place) {
  // A field never holds more than the largest output's, or than the picture
  // placed (up to 1024 x 1024, the largest format the FIFOs take).
  std::size_t pixels = kMaxFieldPixels;
  if (place && place->w > 0 && place->h > 0 && place->w <= 1024 && place->h <= 1024)
    pixels = std::max(pixels, static_cast<std::size_t>(place->w) * static_cast<std::size_t>((place->h + 1) / 2));
  const std::size_t limit = pixels * (&bank == &alphaBank ? 1 : 2);
  bank.field[static_cast<std::size_t>(field)] =
      std::make_shared<const std::vector<std::uint8_t>>(data, data + std::min(bytes, limit));
  bank.place = place;
}

void BoardServer::Impl::WritePackedField(int bankIndex, int field, const std::uint8_t* data, std::size_t bytes,
                                         std::size_t address) {
  // Units never cross a 4096-byte page of board memory: the last bytes of a
  // page that cannot hold a whole unit are skipped.
  std::vector<std::uint8_t> video, alpha;
  std::size_t at = 0;
  while (at + kUnitBytes <= bytes && alpha.size() < kMaxFieldPixels) {
    const std::size_t inPage = (address + at) % kPageBytes;
    if (inPage + kUnitBytes > kPageBytes) {
      at += kPageBytes - inPage;
      continue;
    }
    std::uint8_t yuv[8], a[4];
    Unpack(data + at, yuv, a);
    video.insert(video.end(), yuv, yuv + 8);
    alpha.insert(alpha.end(), a, a + 4);
    at += kUnitBytes;
  }
  banks[static_cast<std::size_t>(bankIndex)].field[static_cast<std::size_t>(field)] =
      std::make_shared<const std::vector<std::uint8_t>>(std::move(video));
  alphaBank.field[static_cast<std::size_t>(field)] = std::make_shared<const std::vector<std::uint8_t>>(std::move(alpha));
  banks[static_cast<std::size_t>(bankIndex)].place.reset();
  alphaBank.place.reset();
}

std::optional<std::vector<std::uint8_t>> BoardServer::Impl::DecodeField(FifoDataKind kind, const std::uint8_t* data,
                                                                       std::size_t bytes, Rect place) const {
  // The board decodes its compressed kinds itself, one decoder for each.
  const vnt::boardjpeg::BoardFieldDecoder* d = vnt::boardjpeg::BoardDecoderFor(kind);
  if (!d || place.w <= 0 || place.h < 2 || place.w > Width() || place.h > Height()) return std::nullopt;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(place.w) * static_cast<std::size_t>(place.h / 2) *
                                static_cast<std::size_t>(d->bytesPerPixel));
  if (!d->decode(data, bytes, place.w, place.h / 2, out.data())) return std::nullopt;
  return out;
}

void BoardServer::Impl::WriteJpegField(int field, const std::uint8_t* data, std::size_t bytes, Rect place) {
  auto out = DecodeField(VntKindJpegField, data, bytes, place);
  if (!out) return;
  banks[1].field[static_cast<std::size_t>(field)] = std::make_shared<const std::vector<std::uint8_t>>(std::move(*out));
  banks[1].place = place;
}

void BoardServer::Impl::WriteRleAlphaField(int field, const std::uint8_t* data, std::size_t bytes, bool withHeader,
                                           Rect place) {
  // A bank write hands the whole record; the FIFO path has dropped its first
  // 1024 bytes already.
  if (withHeader) {
    if (bytes <= vnt::boardjpeg::kAlphaLeadSize) return;
    data += vnt::boardjpeg::kAlphaLeadSize;
    bytes -= vnt::boardjpeg::kAlphaLeadSize;
  }
  auto out = DecodeField(VntKindRleAlpha, data, bytes, place);
  if (!out) return;
  alphaBank.field[static_cast<std::size_t>(field)] = std::make_shared<const std::vector<std::uint8_t>>(std::move(*out));
  alphaBank.place = place;
}

void BoardServer::Impl::WriteCompactKeyField(int field, const std::uint8_t* data, std::size_t bytes, Rect place) {
  auto out = DecodeField(VntKindCompactKey, data, bytes, place);
  if (!out) return;
  alphaBank.field[static_cast<std::size_t>(field)] = std::make_shared<const std::vector<std::uint8_t>>(std::move(*out));
  alphaBank.place = place;
}

void BoardServer::Impl::WriteRegionField(server::Fifo& f, LONG kind, int field, const std::uint8_t* data,
                                          std::size_t bytes, std::size_t address) {
  // Assembled when the board takes the block: the FIFO space and the title
  // memory it points into are reused for later frames.
  server::RegionShow& show = f.regionShow;
  const std::size_t unitsPerLine = static_cast<std::size_t>(f.regionRect.w) / 4;
  const std::size_t lines = static_cast<std::size_t>(f.regionRect.h) / 2;
  if (!unitsPerLine || !lines) return;
  if (show.width != static_cast<int>(unitsPerLine * 4)) show = {};
  show.width = static_cast<int>(unitsPerLine * 4);
  auto yuvPixels = std::make_shared<std::vector<std::uint8_t>>(unitsPerLine * lines * 8, 0);
  auto alphaPixels = std::make_shared<std::vector<std::uint8_t>>(unitsPerLine * lines * 4, 0);
  show.yuv[static_cast<std::size_t>(field)] = yuvPixels;
  show.alpha[static_cast<std::size_t>(field)] = alphaPixels;
  // Filled below, before anything else can see them.
  auto& yuv = *yuvPixels;
  auto& alpha = *alphaPixels;
  std::size_t units = 0;
  auto put = [&](const std::uint8_t* unit) {
    Unpack(unit, &yuv[units * 8], &alpha[units * 4]);
    ++units;
  };
  if (kind == VntKindSlidePage) {
    // Rows of packed units; none crosses a page of FIFO memory.
    for (std::size_t at = 0; at + kUnitBytes <= bytes && units < unitsPerLine * lines;) {
      const std::size_t inPage = (address + at) % kPageBytes;
      if (inPage + kUnitBytes > kPageBytes) {
        at += kPageBytes - inPage;
        continue;
      }
      put(data + at);
      at += kUnitBytes;
    }
    return;
  }
  // Line lists: {offset, bytes} records into the title memory, the segments
  // of each line in order, 12 bytes for 4 pixels. A segment outside the
  // memory shows nothing; the line goes on with the next one.
  const std::size_t lineBytes = unitsPerLine * kUnitBytes;
  std::size_t line = 0, have = 0;
  for (std::size_t rec = 0; rec + 8 <= bytes && line < lines; rec += 8) {
    LONG off = 0, len = 0;
    std::memcpy(&off, data + rec, 4);
    std::memcpy(&len, data + rec + 4, 4);
    if (len <= 0) continue;
    const bool inside = off >= 0 && static_cast<std::size_t>(off) + static_cast<std::size_t>(len) <= f.regionSize;
    for (std::size_t b = 0; b + kUnitBytes <= static_cast<std::size_t>(len) && have < lineBytes; b += kUnitBytes) {
      if (inside) {
        units = line * unitsPerLine + have / kUnitBytes;
        put(f.region + off + b);
      }
      have += kUnitBytes;
    }
    if (have >= lineBytes) ++line, have = 0;
  }
}

// ---- composition ----------------------------------------------------------------

namespace {

// Copies a bank's pixels of output line y into `line` (bytes per pixel 2 for
// pictures, 1 for alpha); false when the bank has nothing on that line.
bool BankLine(const Bank& bank, const Rect& r, int y, int width, int bpp, std::uint8_t* line) {
  if (r.w <= 0 || y < r.y || y >= r.y + r.h) return false;
  const int l = y - r.y;
  const server::Pixels& pixels = bank.field[static_cast<std::size_t>(l & 1)];
  if (!pixels) return false;
  const auto& field = *pixels;
  const std::size_t lineBytes = static_cast<std::size_t>(r.w) * static_cast<std::size_t>(bpp);
  const std::size_t start = static_cast<std::size_t>(l >> 1) * lineBytes;
  if (start + lineBytes > field.size()) return false;
  const int x0 = std::max(0, static_cast<int>(r.x)), x1 = std::min(width, static_cast<int>(r.x + r.w));
  if (x0 >= x1) return false;
  // Pictures keep their pixel pairs: copying starts on a pair of the field.
  const int from = bpp == 2 && ((x0 - r.x) & 1) ? x0 + 1 : x0;
  if (from >= x1) return false;
  std::memcpy(line + static_cast<std::size_t>(from) * bpp,
              field.data() + start + static_cast<std::size_t>(from - r.x) * bpp,
              static_cast<std::size_t>(x1 - from) * bpp);
  return true;
}

// under + (over - under) * weight / 255, rounded to the nearest.
std::uint8_t Blend(int under, int over, int weight) {
  const int d = (over - under) * weight;
  return static_cast<std::uint8_t>(under + (d + (d >= 0 ? 127 : -127)) / 255);
}

struct Colour {
  std::uint8_t y, cb, cr;
};
constexpr Colour kBlack{16, 128, 128};

// 8-bit R, G, B to studio-range Y, Cb, Cr (BT.601), rounded.
Colour FromRgb(const std::array<LONG, 3>& rgb) {
  const double r = std::clamp<LONG>(rgb[0], 0, 255), g = std::clamp<LONG>(rgb[1], 0, 255),
               b = std::clamp<LONG>(rgb[2], 0, 255);
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return {byte(16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256),
          byte(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256),
          byte(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256)};
}

// The output's planes from a composed line (Cb Y Cr Y): 16 pixels at a time
// in SSE2, the rest one pair at a time.
void SplitLine(const std::uint8_t* __restrict line, int width, std::uint8_t* __restrict y,
               std::uint8_t* __restrict cb, std::uint8_t* __restrict cr) {
  int x = 0;
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (; x + 16 <= width; x += 16, line += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    const __m128i c = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));  // Cb Cr Cb Cr ...
    const __m128i pair = _mm_packus_epi16(_mm_and_si128(c, low), _mm_srli_epi16(c, 8));  // 8 Cb, then 8 Cr
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), pair);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_srli_si128(pair, 8));
  }
  for (; x + 1 < width; x += 2, line += 4) cb[x / 2] = line[0], y[x] = line[1], cr[x / 2] = line[2], y[x + 1] = line[3];
}

// weight[x] = lut[alpha[x]]. Left scalar: gathered into vectors through the
// stack, the bytes would stall on store forwarding.
#if !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void LookUp(const std::uint8_t* __restrict lut, const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int n) {
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#endif
  for (int x = 0; x < n; ++x) out[x] = lut[in[x]];
}

void FillColour(Line& line, Colour c) {
  const std::uint8_t pair[4] = {c.cb, c.y, c.cr, c.y};
  // Plain pointer and size: byte stores would otherwise make the compiler
  // reload the vector's fields every pixel.
  std::uint8_t* d = line.data();
  const std::size_t n = line.size();
  for (std::size_t i = 0; i + 3 < n; i += 4) std::memcpy(d + i, pair, 4);
}

// Whether output pixel (x, y) lies on the border ring of `thickness` pixels
// (and lines) around window r.
bool OnBorder(const Rect& r, int thickness, int x, int y) {
  if (thickness <= 0 || r.w <= 0 || r.h <= 0) return false;
  const bool inOuter = x >= r.x - thickness && x < r.x + r.w + thickness && y >= r.y - thickness &&
                       y < r.y + r.h + thickness;
  const bool inWindow = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
  return inOuter && !inWindow;
}

// Paints the border ring of window r on output line y in colour c.
void BorderLine(const Rect& r, int thickness, int y, int width, Colour c, Line& line) {
  if (thickness <= 0 || y < r.y - thickness || y >= r.y + r.h + thickness) return;
  // Whole pixel pairs, so that the chroma stays the border's.
  for (int x = std::max(0, static_cast<int>(r.x) - thickness) & ~1; x < width; x += 2) {
    if (x >= r.x + r.w + thickness) break;
    if (!OnBorder(r, thickness, x, y) && !OnBorder(r, thickness, x + 1, y)) continue;
    const std::size_t p = static_cast<std::size_t>(x) * 2;
    line[p] = c.cb, line[p + 1] = c.y, line[p + 2] = c.cr, line[p + 3] = c.y;
  }
}

// The external key from a live input line: its luma, either as a linear key
// (clipper 0: black 16 keys nothing, white 235 fully) or clipped hard at the
// clipper level.
std::uint8_t ExternalKey(int luma, LONG clipper) {
  if (clipper > 0) return luma >= clipper ? 255 : 0;
  return static_cast<std::uint8_t>(std::clamp((luma - 16) * 255 / 219, 0, 255));
}

}  // namespace

namespace {

// The shown title regions keyed into output line y.
void KeyTitlesIntoLine(const server::ComposeInput& in, int y, std::vector<std::uint8_t>& line) {
  const int W = in.width;
  for (const auto& region : in.regions) {
    const server::RegionShow& show = region.show;
    if (show.width <= 0) continue;
    const Rect r = region.rect;
    if (y < r.y || y >= r.y + r.h) continue;
    const auto w = static_cast<std::size_t>(show.width);
    const int l = y - static_cast<int>(r.y);
    const server::Pixels& yuvPixels = show.yuv[static_cast<std::size_t>(l & 1)];
    const server::Pixels& alphaPixels = show.alpha[static_cast<std::size_t>(l & 1)];
    const std::size_t row = static_cast<std::size_t>(l >> 1) * w;
    if ((row + w) * 2 > server::SizeOf(yuvPixels) || row + w > server::SizeOf(alphaPixels)) continue;
    const auto& yuv = *yuvPixels;
    const auto& a = *alphaPixels;
    for (std::size_t px = 0; px + 1 < w; px += 2) {
      const int x = static_cast<int>(r.x + static_cast<LONG>(px));
      if (x < 0 || x + 1 >= W) continue;
      const std::uint8_t* p = &yuv[(row + px) * 2];
      const int w0 = a[row + px], w1 = a[row + px + 1];
      std::uint8_t* o = &line[static_cast<std::size_t>(x / 2) * 4];
      line[static_cast<std::size_t>(x) * 2 + 1] = Blend(line[static_cast<std::size_t>(x) * 2 + 1], p[1], w0);
      line[static_cast<std::size_t>(x + 1) * 2 + 1] = Blend(line[static_cast<std::size_t>(x + 1) * 2 + 1], p[3], w1);
      o[0] = Blend(o[0], p[0], w0);
      o[2] = Blend(o[2], p[2], w0);
    }
  }
}

}  // namespace

bool server::SamePicture(const ComposeInput& a, const ComposeInput& b) {
  // Pixels are never changed once written: the same pointers, the same pixels.
  auto sameBank = [](const Bank& x, const Bank& y) { return x.field == y.field && x.place == y.place; };
  auto live = [](const ComposeInput& in) {
    return in.sources[0] == 2 || in.sources[0] == 3 || in.sources[1] == 2 || in.sources[1] == 3 || in.mixerAlpha == 1;
  };
  if (live(a) || live(b)) return false;
  if (a.width != b.width || a.height != b.height || a.black != b.black) return false;
  if (!std::equal(a.sources, a.sources + 2, b.sources) || !std::equal(a.modes, a.modes + 2, b.modes)) return false;
  if (a.mixerAlpha != b.mixerAlpha || a.blender != b.blender || a.border != b.border || a.clipper != b.clipper ||
      a.borderKeys != b.borderKeys || a.keyOff != b.keyOff || a.keyRgb != b.keyRgb || a.windows != b.windows ||
      a.input != b.input || !(a.scale == b.scale) || a.titleBank != b.titleBank || a.lut != b.lut)
    return false;
  if (!sameBank(a.banks[0], b.banks[0]) || !sameBank(a.banks[1], b.banks[1]) || !sameBank(a.alphaBank, b.alphaBank))
    return false;
  if (a.regions.size() != b.regions.size()) return false;
  for (std::size_t i = 0; i < a.regions.size(); ++i) {
    const auto &x = a.regions[i], &y = b.regions[i];
    if (!(x.rect == y.rect) || x.show.width != y.show.width || x.show.yuv != y.show.yuv ||
        x.show.alpha != y.show.alpha)
      return false;
  }
  return true;
}

void BoardServer::Impl::TakeComposeInputLocked(server::ComposeInput& in) const {
  Board& board = Board::Instance();
  auto reg = [&](Board::Registers g, LONG id) {
    LONG v = 0;
    board.ReadRegister(g, id, v);
    return v;
  };
  using R = Board::Registers;
  in.width = Width(), in.height = Height();
  // The frame shown last: the one the latest step took.
  in.shown = std::max<std::int64_t>(0, boardFrame - 1);
  in.sources[0] = reg(R::Mixer, 0), in.sources[1] = reg(R::Mixer, 1);
  in.modes[0] = reg(R::Mixer, 6), in.modes[1] = reg(R::Mixer, 7);
  in.mixerAlpha = reg(R::Mixer, 8);
  in.blender = reg(R::Mixer, 9);
  in.border = reg(R::Mixer, 10);
  in.clipper = reg(R::Mixer, 11);
  in.borderKeys = reg(R::Mixer, 14) != 0;
  in.keyOff = reg(R::Mixer, 15) != 0;
  in.keyRgb = board.KeyColor();
  in.windows = reg(R::Input, 14);
  in.input = static_cast<int>(reg(R::Input, 1)) + 1;
  LONG scale[4];
  board.GetInputScale(scale);
  in.scale = Rect{scale[0], scale[1], scale[2], scale[3]};
  in.black = interconnect[vdc_ic_video_output] == 1;
  in.banks = banks;
  in.alphaBank = alphaBank;
  in.lut = lut;
  in.titleBank = titleBank;
  in.regions.clear();
  for (const auto& fp : fifos)
    if (fp->regionShown && fp->regionShow.width > 0) in.regions.push_back({fp->regionRect, fp->regionShow});
}

void BoardServer::Impl::ComposeLocked() {
  // While recording, the latest frame's picture state is at hand.
  if (lastInput && lastInput->shown == std::max<std::int64_t>(0, boardFrame - 1)) {
    server::Compose(*lastInput, livePattern, last);
    return;
  }
  server::ComposeInput in;
  TakeComposeInputLocked(in);
  server::Compose(in, livePattern, last);
}

void server::Compose(const ComposeInput& in, LivePattern& livePattern, ComposedFrame& out) {
  const int W = in.width, H = in.height;
  const LONG* sources = in.sources;
  const LONG* modes = in.modes;
  const LONG mixerAlpha = in.mixerAlpha;
  const LONG blender = in.blender;
  const int border = static_cast<int>(std::clamp<LONG>(in.border, 0, 64)) * 2;
  const LONG clipper = in.clipper;
  const bool borderKeys = in.borderKeys;
  const bool keyOff = in.keyOff;
  const Colour keyColour = FromRgb(in.keyRgb);
  const LONG windows = in.windows;
  const int input = in.input;
  const Rect scaleRect = in.scale;
  const Rect full{0, 0, W, H};
  auto placeOf = [&](const Bank& b, int windowBit) {
    return (windows >> windowBit) & 1 ? scaleRect : b.place.value_or(full);
  };
  const auto& banks = in.banks;
  const Bank& alphaBank = in.alphaBank;
  const Rect rects[2] = {placeOf(banks[0], 0), placeOf(banks[1], 1)};
  const bool windowed[2] = {(windows & 1) != 0, (windows & 2) != 0};
  const Rect alphaRect = placeOf(alphaBank, 2);

  const bool keyed = blender == 2 || blender == 3;
  const bool externalKey = keyed && mixerAlpha == 1;
  const int overChannel = blender == 3 ? 0 : 1;
  // In the keyed modes the titles ride in the title bank's channel through
  // the key; otherwise they are keyed over the program.
  const int titleChannel = keyed ? (in.titleBank == 1 ? 0 : 1) : -1;

  const bool black = in.black;
  const std::int64_t shown = in.shown;
  out.width = W, out.height = H, out.boardFrame = shown;
  // Black output is filled; otherwise every line is written below.
  if (black) {
    out.y.assign(static_cast<std::size_t>(W) * H, 16);
    out.cb.assign(static_cast<std::size_t>(W / 2) * H, 128);
    out.cr.assign(static_cast<std::size_t>(W / 2) * H, 128);
  } else {
    out.y.resize(static_cast<std::size_t>(W) * H);
    out.cb.resize(static_cast<std::size_t>(W / 2) * H);
    out.cr.resize(static_cast<std::size_t>(W / 2) * H);
  }

  static const server::BlendLineFn blend = server::BlendLineKernel();
  Line lines[2] = {Line(static_cast<std::size_t>(W) * 2), Line(static_cast<std::size_t>(W) * 2)};
  Line live(static_cast<std::size_t>(W) * 2), result(static_cast<std::size_t>(W) * 2);
  std::vector<std::uint8_t> alpha(static_cast<std::size_t>(W)), weight(static_cast<std::size_t>(W));
  for (int y = 0; y < H && !black; ++y) {
    bool liveDrawn = false;
    auto liveLine = [&]() -> const Line& {
      if (!liveDrawn) livePattern.Line(input, shown, W, y, live), liveDrawn = true;
      return live;
    };
    for (int c = 0; c < 2; ++c) {
      if ((blender == 0 && c == 1) || (blender == 1 && c == 0)) continue;
      Line& line = lines[c];
      switch (modes[c]) {
        case 1:
          FillColour(line, kBlack);
          break;
        case 2:
          FillColour(line, keyColour);
          break;
        case 3:
          server::ColourBarsLine(W, line);
          break;
        default:
          if (sources[c] == 2 || sources[c] == 3) {
            line = liveLine();
          } else {
            FillColour(line, kBlack);
            BankLine(banks[static_cast<std::size_t>(c)], rects[c], y, W, 2, line.data());
            if (windowed[c]) BorderLine(rects[c], border, y, W, keyColour, line);
          }
      }
      if (c == titleChannel) KeyTitlesIntoLine(in, y, line);
    }
    if (!keyed) {
      result = blender == 1 ? lines[1] : lines[0];
      KeyTitlesIntoLine(in, y, result);
    } else {
      // The key: off, the live input's luma (external key) or the alpha bank
      // through the field's table; a border that keys lets itself through.
      if (keyOff) {
        std::fill(weight.begin(), weight.end(), 0);
      } else if (externalKey) {
        const Line& l = liveLine();
        for (int x = 0; x < W; ++x) weight[static_cast<std::size_t>(x)] = ExternalKey(l[static_cast<std::size_t>(x) * 2 + 1], clipper);
      } else {
        const auto& lut = in.lut[static_cast<std::size_t>(y & 1)];
        std::fill(alpha.begin(), alpha.end(), 0);
        BankLine(alphaBank, alphaRect, y, W, 1, alpha.data());
        LookUp(lut.data(), alpha.data(), weight.data(), W);
      }
      if (borderKeys && windowed[overChannel] && modes[overChannel] == 0 && border > 0)
        for (int x = 0; x < W; ++x)
          if (OnBorder(rects[overChannel], border, x & ~1, y) || OnBorder(rects[overChannel], border, x | 1, y))
            weight[static_cast<std::size_t>(x)] = 255;
      blend(lines[1 - overChannel].data(), lines[overChannel].data(), weight.data(), result.data(), W);
    }
    SplitLine(result.data(), W, &out.y[static_cast<std::size_t>(y) * W], &out.cb[static_cast<std::size_t>(y) * (W / 2)],
              &out.cr[static_cast<std::size_t>(y) * (W / 2)]);
  }
}

}  // namespace vantor::emu
