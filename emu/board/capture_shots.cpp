// Shots of the live input in the grabber's capture formats.
#include "emu/board/capture_shots.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formats/boardjpeg/colour_field.h"
#include "formats/vxd/vxd_grab.h"
#include "formats/capture/board_capture_frame.h"
#include "emu/board/server/server_model.h"

namespace vantor::emu {

namespace {

using namespace vantor::grab;

// Bytes a pixel of the uncompressed formats; 0 for the JPEG ones.
int PixelBytes(LONG format) {
  switch (format) {
    case GRAB_RGB32:
      return 4;
    case GRAB_RGB24:
      return 3;
    case GRAB_RGB16_DITHER:
    case GRAB_RGB16:
    case 4:
    case 5:
    case 9:
    case GRAB_UYVY:
      return 2;
    case GRAB_GREY8:
      return 1;
    default:
      return 0;
  }
}

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Studio-range 4:2:2 to RGB.
void ToRgb(int y, int cb, int cr, int& r, int& g, int& b) {
  const int c = (y - 16) * 298, d = cb - 128, e = cr - 128;
  r = Clamp((c + 409 * e + 128) >> 8);
  g = Clamp((c - 100 * d - 208 * e + 128) >> 8);
  b = Clamp((c + 516 * d + 128) >> 8);
}

// The zoomed picture, W x H pixels top-down in Cb Y Cr Y order.
std::vector<std::uint8_t> ZoomedPicture(const ShotGeometry& g, int input, LONG number) {
  const int fw = g.frameW & ~1, fh = g.frameH;
  std::vector<std::vector<std::uint8_t>> source(static_cast<std::size_t>(fh));
  const int W = g.width, H = g.height;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(W) * H * 2);
  for (int y = 0; y < H; ++y) {
    // One field only, unless both fields are grabbed.
    const int sy = g.bothFields ? y * fh / H : std::min(fh - 1, (y * (fh / 2) / H) * 2);
    auto& line = source[static_cast<std::size_t>(sy)];
    if (line.empty()) {
      line.assign(static_cast<std::size_t>(fw) * 2, 0);
      server::LiveInputLine(input, number, fw, sy, line);
    }
    std::uint8_t* o = out.data() + static_cast<std::size_t>(y) * W * 2;
    for (int x = 0; x < W; ++x) {
      const int sx = x * fw / W;
      const std::size_t pair = static_cast<std::size_t>(sx & ~1) * 2;
      o[x * 2 + 1] = line[static_cast<std::size_t>(sx) * 2 + 1];
      o[(x & ~1) * 2 + ((x & 1) ? 2 : 0)] = line[pair + ((x & 1) ? 2 : 0)];
    }
  }
  return out;
}

void WritePixel(LONG format, int Y, int cb, int cr, std::uint8_t* p) {
  int r = 0, gr = 0, b = 0;
  switch (format) {
    case GRAB_RGB32:
      ToRgb(Y, cb, cr, r, gr, b);
      p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(gr), p[2] = static_cast<std::uint8_t>(r);
      p[3] = 0;
      return;
    case GRAB_RGB24:
      ToRgb(Y, cb, cr, r, gr, b);
      p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(gr), p[2] = static_cast<std::uint8_t>(r);
      return;
    case GRAB_GREY8:
      p[0] = static_cast<std::uint8_t>(Y);
      return;
    default: {  // 16-bit RGB, 5 bits a component
      ToRgb(Y, cb, cr, r, gr, b);
      const auto w = static_cast<std::uint16_t>(((r >> 3) << 10) | ((gr >> 3) << 5) | (b >> 3));
      p[0] = static_cast<std::uint8_t>(w & 0xFF), p[1] = static_cast<std::uint8_t>(w >> 8);
      return;
    }
  }
}

// A VNTD capture frame: field 0 (the picture's even lines, the top line's
// field), then field 1 (its odd lines), whether the picture was grabbed from
// both input fields or from one: a capture frame is shown as the two fields
// of its picture. The header words the capture path fills carry the size,
// quality and both-fields flag.
std::vector<std::uint8_t> JpegShot(const ShotGeometry& g, const std::vector<std::uint8_t>& picture, int quality,
                                   std::size_t padding) {
  const int W = g.width, H = g.height;
  const bool both = H >= 2;
  const int lines[2] = {both ? (H + 1) / 2 : H, both ? H / 2 : 0};
  // The grab request gives the quality in percent; the coder counts in
  // hundredths of a percent.
  const int coded = std::clamp(quality, 0, 100) * 100;
  std::vector<std::uint8_t> fields[2];
  for (int f = 0; f < 2; ++f) {
    if (lines[f] <= 0) continue;
    const std::size_t room = vnt::boardjpeg::kColourHeaderSize + static_cast<std::size_t>(W) * lines[f] * 2;
    fields[f].resize(room);
    vnt::boardjpeg::FieldView view{const_cast<std::uint8_t*>(picture.data()) + (both ? f * W * 2 : 0),
                                   static_cast<std::ptrdiff_t>(W) * 2 * (both ? 2 : 1), W, lines[f]};
    std::size_t size = 0;
    for (int q = coded; q >= 0 && size == 0; q = q > 10 ? q / 2 : q - 10)
      size = vnt::boardjpeg::EncodeColourField(view, q, fields[f].data(), room);
    fields[f].resize(size);
  }
  vntd::CaptureFrameHeaderWords header;
  header.words[0] = static_cast<std::uint32_t>(W);
  header.words[1] = static_cast<std::uint32_t>(H);
  header.words[2] = static_cast<std::uint32_t>(quality);
  header.word24 = g.bothFields != 0 ? 1u : 0u;
  const auto size0 = static_cast<std::uint32_t>(fields[0].size()), size1 = static_cast<std::uint32_t>(fields[1].size());
  std::vector<std::uint8_t> out(vntd::BoardCaptureFrameBytes(size0, size1) + padding, 0);
  vntd::WriteBoardCaptureFrame(out.data(), out.size(), fields[0].data(), size0, fields[1].data(), size1, header);
  return out;
}

}  // namespace

bool GeometryValid(const ShotGeometry& g) {
  if (g.width <= 0 || g.height <= 0) return false;
  const int bytes = PixelBytes(g.format);
  if (bytes == 0) return true;  // the line word carries the both-fields flag
  const long long line = std::llabs(static_cast<long long>(g.lineBytes));
  return line >= static_cast<long long>(g.width) * bytes && line <= 16384;
}

std::size_t ShotCapacity(const ShotGeometry& g, std::size_t jpegPadding) {
  if (!GeometryValid(g)) return 0;
  const int bytes = PixelBytes(g.format);
  if (bytes)
    return static_cast<std::size_t>(std::llabs(static_cast<long long>(g.lineBytes))) * static_cast<std::size_t>(g.height);
  return vntd::kCaptureFrameHeaderBytes + 2 * vnt::boardjpeg::kColourHeaderSize +
         static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height) * 2 + jpegPadding;
}

std::vector<std::uint8_t> RenderShot(const ShotGeometry& g, int input, LONG number, int quality,
                                     std::size_t jpegPadding) {
  if (!GeometryValid(g) || g.frameW <= 0 || g.frameH <= 0) return {};
  const std::vector<std::uint8_t> picture = ZoomedPicture(g, input, number);
  const int bytes = PixelBytes(g.format);
  if (bytes == 0) return JpegShot(g, picture, quality, jpegPadding);
  const int W = g.width, H = g.height;
  const std::size_t line = static_cast<std::size_t>(std::llabs(static_cast<long long>(g.lineBytes)));
  std::vector<std::uint8_t> out(line * static_cast<std::size_t>(H), 0);
  for (int y = 0; y < H; ++y) {
    // A negative line word turns the picture: its last line comes first.
    const int row = g.lineBytes < 0 ? H - 1 - y : y;
    const std::uint8_t* in = picture.data() + static_cast<std::size_t>(y) * W * 2;
    std::uint8_t* o = out.data() + static_cast<std::size_t>(row) * line;
    if (g.format == GRAB_UYVY) {
      std::memcpy(o, in, static_cast<std::size_t>(W) * 2);
      continue;
    }
    for (int x = 0; x < W; ++x) {
      const int pair = (x & ~1) * 2;
      WritePixel(g.format, in[x * 2 + 1], in[pair], in[pair + 2 < W * 2 ? pair + 2 : pair], o + x * bytes);
    }
  }
  return out;
}

}  // namespace vantor::emu
