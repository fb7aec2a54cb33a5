// How close one of our 4:2:2 field coders and libjpeg-turbo's two integer
// DCTs come to exact arithmetic on one input, and the lines that print it
// with the DCT the peer is then given (peer_dct.h). Exact arithmetic is
// libjpeg-turbo's floating-point decode: on encode, of each side's fields
// against the source; on decode, of our fields, against which each side's
// decode of those same fields is measured.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/common/libjpeg_peer.h"
#include "bench/common/peer_dct.h"

namespace vantor::bench {

// PSNR over every byte of two pictures of one size.
inline double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double se = 0;
  for (std::size_t i = 0; i < a.size(); ++i) se += double(a[i] - b[i]) * double(a[i] - b[i]);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

// The largest difference of a byte between two pictures of one size.
inline int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// In dB, averaged over the input's pictures.
struct FieldPrecision {
  double encode[3] = {};  // ours, libjpeg-turbo accurate, libjpeg-turbo fast
  double decode[3] = {};
  J_DCT_METHOD EncodeDct() const { return ChooseDct(encode); }
  J_DCT_METHOD DecodeDct() const { return ChooseDct(decode); }
};

// The frames the peer codes, as LibjpegFieldPeer takes them.
struct FieldPeerFormat {
  int width, height, quality;
  FieldLayout layout;
};

// `ours[i]` is our coding of pictures[i] as two JPEG fields; decodeOurs(i,
// picture) decodes it into a picture of the same kind with our decoder.
template <typename DecodeOurs>
FieldPrecision MeasureFieldPrecision(const FieldPeerFormat& format, const std::vector<std::vector<std::uint8_t>>& pictures,
                                     const std::vector<JpegFields>& ours, DecodeOurs&& decodeOurs) {
  FieldPrecision p;
  LibjpegFieldPeer exact(format.width, format.height, format.quality, format.layout),
      peer(format.width, format.height, format.quality, format.layout);
  exact.SetDct(JDCT_FLOAT, JDCT_FLOAT);
  const std::size_t bytes = pictures.empty() ? 0 : pictures[0].size();
  std::vector<std::uint8_t> back(bytes), reference(bytes);
  const J_DCT_METHOD dct[2] = {JDCT_ISLOW, JDCT_IFAST};
  const double n = static_cast<double>(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    exact.Decode(ours[i], reference.data());
    p.encode[0] += Psnr(reference, pictures[i]) / n;
    decodeOurs(i, back.data());
    p.decode[0] += Psnr(back, reference) / n;
    for (int k = 0; k < 2; ++k) {
      peer.SetDct(dct[k], dct[k]);
      peer.Decode(ours[i], back.data());
      p.decode[1 + k] += Psnr(back, reference) / n;
      peer.Encode(pictures[i].data());
      exact.Decode(peer.Fields(), back.data());
      p.encode[1 + k] += Psnr(back, pictures[i]) / n;
    }
  }
  return p;
}

// Two lines, `who` naming our side.
inline void PrintFieldPrecision(const char* who, const FieldPrecision& p) {
  std::printf("precision, encode (dB against the source): %s %.2f, libjpeg-turbo accurate %.2f, fast %.2f -> peer %s DCT\n",
              who, p.encode[0], p.encode[1], p.encode[2], DctName(p.EncodeDct()));
  std::printf("precision, decode (dB against a floating-point decode): %s %.2f, libjpeg-turbo accurate %.2f, fast %.2f"
              " -> peer %s DCT\n",
              who, p.decode[0], p.decode[1], p.decode[2], DctName(p.DecodeDct()));
}

}  // namespace vantor::bench
