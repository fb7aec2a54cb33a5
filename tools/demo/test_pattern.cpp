/*
 * Computes the demo's pictures and sound from the frame number alone, measures how far two
 * pictures differ, and writes a picture as a bitmap file. BarsFrameBgr asks MovingBox where the
 * box stands, and both PSNR functions turn their summed squared error into decibels through
 * FromSquaredError. Nothing is random or remembered, so any frame can be produced again to compare
 * with a decoded one. Coordinates count from the top, while pixel rows are stored from the bottom.
 */
#include "tools/demo/test_pattern.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/win/file.h"

namespace vantor::demo {

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// 75% bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Rgb kBars[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                          {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};

}  // namespace

BoxPlace MovingBox(int frame, int width, int height) {
  const int size = 64;
  const int band = height - height / 6;  // the lower band below the bars
  const int travel = width - size;
  // Back and forth, 8 pixels a frame.
  int pos = (frame * 8) % (2 * travel);
  // Folds the second half of the cycle back. At width 720 the travel is 656: frame 82 stands at
  // the right end, 656, and frame 100 gives 800, folded to 1312 - 800 = 512. The width must exceed
  // the box size, as the travel is part of the divisor above.
  if (pos > travel) pos = 2 * travel - pos;
  return {pos, band + (height - band - size) / 2, size};
}

std::vector<std::uint8_t> BarsFrameBgr(int frame, int width, int height) {
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
  // Must stay the same formula as in MovingBox, or the box leaves its band. For height 576 the
  // band starts at 480 and the box at 496.
  const int band = height - height / 6;
  const BoxPlace box = MovingBox(frame, width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bgr.data() + static_cast<std::size_t>(height - 1 - y) * width * 3;  // bottom-up
    for (int x = 0; x < width; ++x) {
      Rgb c;
      if (y < band) {
        // Multiplying first keeps the bars even: at width 720, x = 89 gives bar 0, x = 90 bar 1
        // and x = 719 bar 7.
        c = kBars[x * 8 / width];
      } else {
        // A grey ramp under the bars, so the box crosses changing ground.
        const auto v = static_cast<std::uint8_t>(16 + x * 219 / width);
        c = {v, v, v};
      }
      // Tested last, so the box covers the ramp. Its 235 stays just above the ramp's brightest
      // value, 234 at width 720.
      if (x >= box.x && x < box.x + box.size && y >= box.y && y < box.y + box.size) c = {235, 235, 235};
      row[x * 3 + 0] = c.b;
      row[x * 3 + 1] = c.g;
      row[x * 3 + 2] = c.r;
    }
  }
  return bgr;
}

std::vector<std::int16_t> ToneChunk(int frame) {
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(kSamplesPerFrame) * kChannels);
  const double amplitude = 32767.0 * 0.25;  // -12 dBFS
  for (int i = 0; i < kSamplesPerFrame; ++i) {
    // Counted from the start of the file, modulo one second, so that the
    // phase never jumps between frames and never loses precision.
    const long long n = (static_cast<long long>(frame) * kSamplesPerFrame + i) % kSampleRate;
    // Wrapping after one second is seamless only because both tones are whole numbers of hertz:
    // frame 25 starts again at n = 0. A fractional frequency would click there.
    const double t = static_cast<double>(n) / kSampleRate;
    pcm[static_cast<std::size_t>(i) * 2] =
        static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * kToneLeftHz * t)));
    pcm[static_cast<std::size_t>(i) * 2 + 1] =
        static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * kToneRightHz * t)));
  }
  return pcm;
}

namespace {
double FromSquaredError(double sum, std::size_t count) {
  // Equal pictures would divide by zero below, so they get a fixed value instead.
  if (sum == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}
// The weights follow the BGR byte order and add up to 1, so luma keeps the 255 peak that
// FromSquaredError assumes.
double Luma(const std::uint8_t* bgr) { return 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2]; }
}  // namespace

double LumaPsnrBgr(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels) {
  if (pixels == 0 || a == nullptr || b == nullptr) return -1.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const double d = Luma(a + i * 3) - Luma(b + i * 3);
    sum += d * d;
  }
  return FromSquaredError(sum, pixels);
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
  if (size == 0 || a == nullptr || b == nullptr) return -1.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < size; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  return FromSquaredError(sum, size);
}

namespace {
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

bool WriteBitmapFile(const std::string& path, const std::uint8_t* bgr, int width, int height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || bgr == nullptr) return false;
  // Bitmap rows are padded to a multiple of 4 bytes: width 5 needs 15 and gets 16. The 16384
  // limits keep the image size within 32 bits.
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t image = stride * static_cast<std::uint32_t>(height);
  std::vector<std::uint8_t> file;
  file.reserve(54 + image);
  PutLe(file, 0x4D42, 2);  // "BM"
  PutLe(file, 54 + image, 4);
  PutLe(file, 0, 4);
  PutLe(file, 54, 4);
  PutLe(file, 40, 4);
  PutLe(file, static_cast<std::uint32_t>(width), 4);
  PutLe(file, static_cast<std::uint32_t>(height), 4);  // bottom-up
  PutLe(file, 1, 2);
  PutLe(file, 24, 2);
  PutLe(file, 0, 4);
  PutLe(file, image, 4);
  PutLe(file, 2835, 4);  // 72 dpi
  PutLe(file, 2835, 4);
  PutLe(file, 0, 4);
  PutLe(file, 0, 4);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = bgr + static_cast<std::size_t>(y) * width * 3;
    file.insert(file.end(), row, row + static_cast<std::size_t>(width) * 3);
    // The source rows are packed without padding, so the 0 to 3 missing bytes are added here.
    file.insert(file.end(), stride - static_cast<std::uint32_t>(width) * 3, 0);
  }
  // A new file beside it, renamed over it when whole.
  return vantor::win::WriteFileAtomically(path, file.data(), file.size());
}

}  // namespace vantor::demo
