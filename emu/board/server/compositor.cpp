// What the board puts on air each frame: channels A and B (a live input or a
// bank), mixed by the blender through the alpha look-up tables and the alpha
// bank, with the FIFOs' title regions keyed on top. Also the bank writes that
// turn FIFO blocks and bank calls into bank pictures.
#include <algorithm>
#include <cstring>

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

void FillBlack(Line& line) {
  for (std::size_t i = 0; i + 3 < line.size(); i += 4) {
    line[i] = 128;
    line[i + 1] = 16;
    line[i + 2] = 128;
    line[i + 3] = 16;
  }
}

// Unpacks 4 pixels of a packed unit into Cb Y Cr Y Cb Y Cr Y and 4 alphas.
void Unpack(const std::uint8_t* u, std::uint8_t* yuv, std::uint8_t* alpha) {
  yuv[0] = u[0], yuv[1] = u[1], yuv[2] = u[4], yuv[3] = u[5];
  yuv[4] = u[8], yuv[5] = u[9], yuv[6] = u[6], yuv[7] = u[3];
  alpha[0] = u[2], alpha[1] = u[7], alpha[2] = u[10], alpha[3] = u[11];
}

// ---- live inputs ----------------------------------------------------------------

// 5 x 7 glyphs for the input captions.
struct Glyph {
  char c;
  std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
};
constexpr int kGlyphScale = 4;
constexpr int kCaptionX = 48, kCaptionY = 48;

bool GlyphPixel(char c, int col, int row) {
  for (const auto& g : kGlyphs)
    if (g.c == c) return col >= 0 && col < 5 && row >= 0 && row < 7 && ((g.rows[row] >> (4 - col)) & 1);
  return false;
}

// Colour bars at 75%: Y, Cb, Cr.
constexpr std::uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                      {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

}  // namespace

namespace server {

// The test pattern of live input `input` (1-based) at board frame `frame`:
// colour bars, a white stripe moving 8 pixels a frame, and the caption
// "IN<input> <frame>" in white on black at the top left.
void LiveInputLine(int input, std::int64_t frame, int width, int y, Line& line) {
  const std::string caption = "IN" + std::to_string(input) + " " + std::to_string(frame);
  const int stripe = static_cast<int>((frame * 8) % width);
  const int cell = 6 * kGlyphScale;
  const int captionRow = (y - kCaptionY) / kGlyphScale;
  const bool inCaptionLines = y >= kCaptionY - 8 && y < kCaptionY + 7 * kGlyphScale + 8;
  const int captionEnd = kCaptionX + static_cast<int>(caption.size()) * cell + 8;
  for (int x = 0; x < width; ++x) {
    const auto* bar = kBars[x * 8 / width];
    int Y = bar[0], Cb = bar[1], Cr = bar[2];
    if (x >= stripe && x < stripe + 8) Y = 235, Cb = 128, Cr = 128;
    if (inCaptionLines && x >= kCaptionX - 8 && x < captionEnd) {
      Y = 16, Cb = 128, Cr = 128;
      const int cx = x - kCaptionX;
      if (cx >= 0 && y >= kCaptionY && cx / cell < static_cast<int>(caption.size()) &&
          GlyphPixel(caption[static_cast<std::size_t>(cx / cell)], (cx % cell) / kGlyphScale, captionRow))
        Y = 235;
    }
    line[static_cast<std::size_t>(x) * 2 + 1] = static_cast<std::uint8_t>(Y);
    line[static_cast<std::size_t>(x & ~1) * 2 + ((x & 1) ? 2 : 0)] = static_cast<std::uint8_t>(x & 1 ? Cr : Cb);
  }
}

}  // namespace server

// ---- bank writes --------------------------------------------------------------

void BoardServer::Impl::WritePlainField(Bank& bank, int field, const std::uint8_t* data, std::size_t bytes,
                                        std::optional<Rect> place) {
  // A field never holds more than the largest output's, or than the picture
  // placed (up to 1024 x 1024, the largest format the FIFOs take).
  std::size_t pixels = kMaxFieldPixels;
  if (place && place->w > 0 && place->h > 0 && place->w <= 1024 && place->h <= 1024)
    pixels = std::max(pixels, static_cast<std::size_t>(place->w) * static_cast<std::size_t>((place->h + 1) / 2));
  const std::size_t limit = pixels * (&bank == &alphaBank ? 1 : 2);
  bank.field[static_cast<std::size_t>(field)].assign(data, data + std::min(bytes, limit));
  bank.place = place;
}

void BoardServer::Impl::WritePackedField(int bankIndex, int field, const std::uint8_t* data, std::size_t bytes,
                                         std::size_t address) {
  // Units never cross a 4096-byte page of board memory: the last bytes of a
  // page that cannot hold a whole unit are skipped.
  auto& video = banks[static_cast<std::size_t>(bankIndex)].field[static_cast<std::size_t>(field)];
  auto& alpha = alphaBank.field[static_cast<std::size_t>(field)];
  video.clear();
  alpha.clear();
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
  banks[1].field[static_cast<std::size_t>(field)] = std::move(*out);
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
  alphaBank.field[static_cast<std::size_t>(field)] = std::move(*out);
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
  auto& yuv = show.yuv[static_cast<std::size_t>(field)];
  auto& alpha = show.alpha[static_cast<std::size_t>(field)];
  yuv.assign(unitsPerLine * lines * 8, 0);
  alpha.assign(unitsPerLine * lines * 4, 0);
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
  const auto& field = bank.field[static_cast<std::size_t>(l & 1)];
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

}  // namespace

void BoardServer::Impl::ComposeLocked() {
  Board& board = Board::Instance();
  const int W = Width(), H = Height();
  auto reg = [&](Board::Registers g, LONG id) {
    LONG v = 0;
    board.ReadRegister(g, id, v);
    return v;
  };
  const LONG sources[2] = {reg(Board::Registers::Mixer, 0), reg(Board::Registers::Mixer, 1)};
  const LONG blender = reg(Board::Registers::Mixer, 9);
  const LONG windows = reg(Board::Registers::Input, 14);
  const int input = static_cast<int>(reg(Board::Registers::Input, 1)) + 1;
  LONG scale[4];
  board.GetInputScale(scale);
  const Rect scaleRect{scale[0], scale[1], scale[2], scale[3]};
  const Rect full{0, 0, W, H};
  auto placeOf = [&](const Bank& b, int windowBit) {
    return (windows >> windowBit) & 1 ? scaleRect : b.place.value_or(full);
  };
  const Rect rects[2] = {placeOf(banks[0], 0), placeOf(banks[1], 1)};
  const Rect alphaRect = placeOf(alphaBank, 2);

  const bool black = interconnect[vdc_ic_video_output] == 1;
  // The frame shown last: the one the latest step took.
  const std::int64_t shown = std::max<std::int64_t>(0, boardFrame - 1);
  ComposedFrame& out = last;
  out.width = W, out.height = H, out.boardFrame = shown;
  out.y.assign(static_cast<std::size_t>(W) * H, 16);
  out.cb.assign(static_cast<std::size_t>(W / 2) * H, 128);
  out.cr.assign(static_cast<std::size_t>(W / 2) * H, 128);

  Line lines[2] = {Line(static_cast<std::size_t>(W) * 2), Line(static_cast<std::size_t>(W) * 2)};
  std::vector<std::uint8_t> alpha(static_cast<std::size_t>(W));
  for (int y = 0; y < H && !black; ++y) {
    for (int c = 0; c < 2; ++c) {
      if (blender == 0 && c == 1) continue;
      if (blender == 1 && c == 0) continue;
      if (sources[c] == 2 || sources[c] == 3) {
        server::LiveInputLine(input, shown, W, y, lines[c]);
      } else {
        FillBlack(lines[c]);
        BankLine(banks[static_cast<std::size_t>(c)], rects[c], y, W, 2, lines[c].data());
      }
    }
    const auto& lut = this->lut[static_cast<std::size_t>(y & 1)];
    const bool keyed = blender == 2 || blender == 3;
    if (keyed) {
      std::fill(alpha.begin(), alpha.end(), 0);
      BankLine(alphaBank, alphaRect, y, W, 1, alpha.data());
    }
    const Line& under = blender == 3 ? lines[1] : lines[0];
    const Line& over = blender == 3 ? lines[0] : lines[1];
    std::uint8_t* Y = &out.y[static_cast<std::size_t>(y) * W];
    std::uint8_t* Cb = &out.cb[static_cast<std::size_t>(y) * (W / 2)];
    std::uint8_t* Cr = &out.cr[static_cast<std::size_t>(y) * (W / 2)];
    for (int x = 0; x < W; x += 2) {
      const std::size_t p = static_cast<std::size_t>(x) * 2;
      if (!keyed) {
        const Line& l = blender == 1 ? lines[1] : lines[0];
        Cb[x / 2] = l[p], Y[x] = l[p + 1], Cr[x / 2] = l[p + 2], Y[x + 1] = l[p + 3];
        continue;
      }
      const int w0 = lut[alpha[static_cast<std::size_t>(x)]], w1 = lut[alpha[static_cast<std::size_t>(x) + 1]];
      Cb[x / 2] = Blend(under[p], over[p], w0);
      Y[x] = Blend(under[p + 1], over[p + 1], w0);
      Cr[x / 2] = Blend(under[p + 2], over[p + 2], w0);
      Y[x + 1] = Blend(under[p + 3], over[p + 3], w1);
    }
  }

  // Title regions, keyed by their own alpha.
  for (const auto& fp : fifos) {
    if (black) break;
    const server::Fifo& f = *fp;
    const server::RegionShow& show = f.regionShow;
    if (!f.regionShown || show.width <= 0) continue;
    const Rect r = f.regionRect;
    const auto w = static_cast<std::size_t>(show.width);
    for (int l = 0; l < r.h; ++l) {
      const int y = r.y + l;
      const auto& yuv = show.yuv[static_cast<std::size_t>(l & 1)];
      const auto& a = show.alpha[static_cast<std::size_t>(l & 1)];
      const std::size_t row = static_cast<std::size_t>(l >> 1) * w;
      if (y < 0 || y >= H || (row + w) * 2 > yuv.size()) continue;
      for (std::size_t px = 0; px + 1 < w; px += 2) {
        const int x = static_cast<int>(r.x + static_cast<LONG>(px));
        if (x < 0 || x + 1 >= W) continue;
        std::uint8_t* Y = &out.y[static_cast<std::size_t>(y) * W];
        const std::uint8_t* p = &yuv[(row + px) * 2];
        const int w0 = a[row + px], w1 = a[row + px + 1];
        Y[x] = Blend(Y[x], p[1], w0);
        Y[x + 1] = Blend(Y[x + 1], p[3], w1);
        auto& cb = out.cb[static_cast<std::size_t>(y) * (W / 2) + static_cast<std::size_t>(x) / 2];
        auto& cr = out.cr[static_cast<std::size_t>(y) * (W / 2) + static_cast<std::size_t>(x) / 2];
        cb = Blend(cb, p[0], w0);
        cr = Blend(cr, p[2], w0);
      }
    }
  }
}

}  // namespace vantor::emu
