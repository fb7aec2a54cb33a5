// The check that two decoders decode the same pictures before they are timed
// against each other: every frame of both compared sample by sample, and the
// comparison void (no RATIO line, status 1) when any sample of any frame
// differs by more than a stated bound. Two correct decoders of one stream
// differ only by their inverse transforms' rounding, a level or two; a wrong
// picture differs by far more, and a decoder that gives one must not be timed
// as if it did the peer's work.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vantor::bench {

// Samples of two correct decoders of the same stream differ by at most this
// much: their integer inverse transforms round differently (measured on every
// input: kvmj against libjpeg-turbo's accurate transform 1-2 levels with each
// processor class, 4 against its fast one; the board JPEG coder 1); the bound
// leaves room for another transform's rounding and none for a wrong picture.
inline constexpr int kDecoderBound = 8;

struct DecoderAgreement {
  int worst = 0;           // the largest difference of a sample over every frame
  std::size_t frame = 0;   // the first frame holding it
  std::size_t frames = 0;  // frames compared
};

// `frames` frames decoded by both into pictures of `bytes` bytes:
// ours(i, picture) and theirs(i, picture) decode frame i.
template <typename Ours, typename Theirs>
DecoderAgreement CompareDecoders(std::size_t frames, std::size_t bytes, Ours&& ours, Theirs&& theirs) {
  DecoderAgreement a;
  a.frames = frames;
  std::vector<std::uint8_t> x(bytes), y(bytes);
  for (std::size_t i = 0; i < frames; ++i) {
    ours(i, x.data());
    theirs(i, y.data());
    int worst = 0;
    for (std::size_t k = 0; k < bytes; ++k) worst = std::max(worst, std::abs(int(x[k]) - int(y[k])));
    if (worst > a.worst) a.worst = worst, a.frame = i;
  }
  return a;
}

// Prints "<who> differ by at most N (frame i) over F frames"; false, said on
// standard error as the comparison void, when N is above the bound.
inline bool DecodersAgree(const char* program, const char* who, const DecoderAgreement& a) {
  std::printf("%s differ by at most %d (frame %zu) over all %zu frames (bound %d)\n", who, a.worst, a.frame, a.frames,
              kDecoderBound);
  if (a.worst <= kDecoderBound) return true;
  std::fprintf(stderr, "%s: %s differ by %d in frame %zu, above the bound of %d: the comparison is void\n", program,
               who, a.worst, a.frame, kDecoderBound);
  return false;
}

// The deliberately wrong decoder of --wrong-decoder: every frame but the
// first has a stripe of its samples moved by half their range, so that a check of the first
// frame alone passes and one of every frame does not.
inline void SpoilPicture(std::size_t frame, std::uint8_t* picture, std::size_t bytes) {
  if (frame == 0) return;
  for (std::size_t k = bytes / 2; k < bytes / 2 + std::min<std::size_t>(bytes / 2, 4096); ++k) picture[k] = static_cast<std::uint8_t>(picture[k] + 0x80);
}

}  // namespace vantor::bench
