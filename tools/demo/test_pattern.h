// The demo's own media: 75% colour bars with a box that moves across the lower
// band, a stereo tone, and the PSNR by which a decoded picture is judged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::demo {

inline constexpr int kWidth = 720;
inline constexpr int kHeight = 576;
inline constexpr int kFrameRate = 25;
inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;
inline constexpr int kSamplesPerFrame = kSampleRate / kFrameRate;  // 1920
inline constexpr int kToneLeftHz = 1000;
inline constexpr int kToneRightHz = 440;

// One frame as a bottom-up 24-bit BGR bitmap (the layout codecs take), width
// x height x 3 bytes.
std::vector<std::uint8_t> BarsFrameBgr(int frame, int width = kWidth, int height = kHeight);

// Top-left corner of the moving box in a frame (top-down coordinates).
struct BoxPlace {
  int x, y, size;
};
BoxPlace MovingBox(int frame, int width = kWidth, int height = kHeight);

// The audio of one video frame: interleaved 16-bit stereo PCM, 1 kHz on the
// left and 440 Hz on the right, continuing without a break from the previous
// frame (the right tone's phase differs from frame to frame).
std::vector<std::int16_t> ToneChunk(int frame);

// PSNR in dB of two 8-bit pictures of `size` bytes each; 99.0 when they are
// equal, -1 when there is nothing to compare.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t size);

// PSNR in dB of the luma (BT.601 weights) of two 24-bit BGR pictures of
// `pixels` pixels each; same conventions as Psnr.
double LumaPsnrBgr(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels);

// Writes a bottom-up 24-bit BGR picture as a bitmap file, through a
// temporary name renamed at the end; false when it could not be written.
bool WriteBitmapFile(const std::string& path, const std::uint8_t* bgr, int width, int height);

}  // namespace vantor::demo
