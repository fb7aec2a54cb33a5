// How close one of our 4:2:2 field coders and libjpeg-turbo's two integer
// DCTs come to exact arithmetic on one input, and the lines that print it
// with the DCT the peer is then given (peer_dct.h). Exact arithmetic is
// libjpeg-turbo's floating-point decode: on encode, of each side's fields
// against the source; on decode, of our fields, against which each side's
// decode of those same fields is measured. And each encoder's quality at
// equal bytes over every picture of an input, Y, Cb and Cr apart, through
// each side's own decoder and through ffmpeg's.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/decoder_check.h"
#include "bench/common/ffmpeg_jpeg.h"
#include "bench/common/libjpeg_peer.h"
#include "bench/common/peer_dct.h"
#include "bench/common/rounds.h"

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

// Squared errors of packed 4:2:2 pictures (Cb Y Cr Y: UYVY, and the board's
// lines) against their source, kept apart by component, over any number of
// pictures.
struct ComponentErrors {
  double se[3] = {}, count[3] = {};  // Y, Cb, Cr
  void Add(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& coded) {
    static constexpr int kComponent[4] = {1, 0, 2, 0};  // Cb Y Cr Y
    for (std::size_t i = 0; i < source.size(); ++i) {
      const double d = double(source[i]) - double(coded[i]);
      se[kComponent[i % 4]] += d * d;
      count[kComponent[i % 4]] += 1;
    }
  }
  std::array<double, 3> Psnr() const {
    std::array<double, 3> p{};
    for (int k = 0; k < 3; ++k) p[k] = se[k] == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * count[k] / se[k]);
    return p;
  }
};

// The peer coding every picture at a quality in hundredths, encoding with
// `dct`: its bytes over them, and (`luma`) the PSNR of their luma against the
// source through its accurate integer decode.
inline std::size_t FieldPeerBytes(const FieldPeerFormat& format, const std::vector<std::vector<std::uint8_t>>& pictures,
                                  int hundredths, J_DCT_METHOD dct, double* luma = nullptr) {
  LibjpegFieldPeer peer(format.width, format.height, format.quality, format.layout);
  peer.SetFineQuality(hundredths);
  peer.SetDct(dct, JDCT_ISLOW);
  std::size_t bytes = 0;
  ComponentErrors errors;
  std::vector<std::uint8_t> back(pictures.empty() ? 0 : pictures[0].size());
  for (const auto& p : pictures) {
    bytes += peer.Encode(p.data());
    if (!luma) continue;
    peer.Decode(peer.Fields(), back.data());
    errors.Add(p, back);
  }
  if (luma) *luma = errors.Psnr()[0];
  return bytes;
}

// The peer's quality, encoding with `dct`, at equal bytes: its bytes over
// every picture nearest `bytes`.
inline FineMatch FieldPeerEqualBytes(const FieldPeerFormat& format,
                                     const std::vector<std::vector<std::uint8_t>>& pictures, std::size_t bytes,
                                     J_DCT_METHOD dct) {
  return MatchBytes([&](int hundredths) { return FieldPeerBytes(format, pictures, hundredths, dct); }, bytes);
}

// The peer as the encode rows time it, twice over: at equal bytes (its bytes
// over every picture nearest ours), encoding with the DCT the precision chose,
// and at equal quality (its luma through its accurate integer decode nearest
// ours through our decoder; MatchLuma), each quality searched in hundredths.
class TimedFieldPeers {
 public:
  TimedFieldPeers(const FieldPeerFormat& format, const std::vector<std::vector<std::uint8_t>>& pictures,
                  std::size_t ourBytes, double ourLuma, const FieldPrecision& precision)
      : pictures_(pictures), ourBytes_(ourBytes), ourLuma_(ourLuma) {
    const int equalBytes = FieldPeerEqualBytes(format, pictures, ourBytes, precision.EncodeDct()).quality;
    const EqualLuma equal = MatchLuma(
        [&](J_DCT_METHOD dct, int q) {
          double at = 0;
          FieldPeerBytes(format, pictures, q, dct, &at);
          return at;
        },
        ourLuma, equalBytes, precision.EncodeDct());
    quality_[0] = equalBytes, dct_[0] = precision.EncodeDct();
    quality_[1] = equal.quality, dct_[1] = equal.dct;
    for (int k = 0; k < 2; ++k) {
      bytes_[k] = FieldPeerBytes(format, pictures, quality_[k], dct_[k], &luma_[k]);
      peer_[k] = std::make_unique<LibjpegFieldPeer>(format.width, format.height, format.quality, format.layout);
      peer_[k]->SetFineQuality(quality_[k]);
      peer_[k]->SetDct(dct_[k], precision.DecodeDct());
    }
  }
  // Every picture coded by the peer at equal bytes (0) or equal quality (1).
  std::function<void()> EncodeAll(int k) {
    return [this, k] {
      for (const auto& p : pictures_) peer_[k]->Encode(p.data());
    };
  }
  bool BuffersReused() const { return peer_[0]->BufferReused() && peer_[1]->BufferReused(); }
  void Print(const char* who, std::size_t frames) const {
    const double n = double(frames);
    std::printf("the timed peer encoders: at equal bytes libjpeg-turbo's quality %.2f (its %s DCT), %.0f bytes per"
                " frame (%s's %.0f), luma %.2f dB; at equal quality %.2f (its %s DCT), %.0f bytes per frame, luma"
                " %.2f dB (%s's %.2f dB)\n",
                quality_[0] / 100.0, DctName(dct_[0]), double(bytes_[0]) / n, who, double(ourBytes_) / n, luma_[0],
                quality_[1] / 100.0, DctName(dct_[1]), double(bytes_[1]) / n, luma_[1], who, ourLuma_);
  }

 private:
  const std::vector<std::vector<std::uint8_t>>& pictures_;
  J_DCT_METHOD dct_[2];
  std::size_t ourBytes_;
  double ourLuma_;
  int quality_[2] = {};
  std::size_t bytes_[2] = {};
  double luma_[2] = {};
  std::unique_ptr<LibjpegFieldPeer> peer_[2];
};

// Both encoders at equal bytes over all of an input's pictures: the peer at
// its best for quality (its accurate DCT on both sides), at the quality in
// hundredths (fine_quality.h) whose fields, over every picture, come closest
// to ours in bytes (within 2 % wherever its range of quality reaches them),
// and each side's pictures measured against the source, whose 4:2:2 samples
// both coders take as they are: each side decoded by its own decoder (ours as
// the caller decodes it, libjpeg-turbo by its default, accurate integer
// decode), and both decoded by ffmpeg (bench/common/ffmpeg_jpeg.h), whose
// pictures of our fields must be our decoder's within the bound two correct
// decoders keep (decoder_check.h), else that measure is left out, saying why.
struct EqualBytesQuality {
  double peerQuality = 0;  // libjpeg's quality scale, in hundredths
  bool within2Percent = false;
  std::size_t ourBytes = 0, peerBytes = 0;  // over every picture
  std::array<double, 3> ours{}, peer{};     // PSNR of Y, Cb, Cr in dB, each by its own decoder
  bool byFfmpeg = false;                    // ffmpeg's measure was made:
  std::array<double, 3> oursByFfmpeg{}, peerByFfmpeg{};
  int ffmpegWorst = 0;  // the largest difference of ffmpeg's samples of our fields from our decoder's
  std::string ffmpegWhy;  // why it was not
};

// `ourFields(i)` is our coding of pictures[i] as two JPEG fields, which
// decodeOurs(i, picture) decodes into a picture of the same kind; `ourBytes`
// our bytes over every picture.
template <typename OurFields, typename DecodeOurs>
EqualBytesQuality MeasureEqualBytesQuality(const FieldPeerFormat& format,
                                           const std::vector<std::vector<std::uint8_t>>& pictures,
                                           OurFields&& ourFields, std::size_t ourBytes, DecodeOurs&& decodeOurs) {
  EqualBytesQuality q;
  q.ourBytes = ourBytes;
  const FineMatch match = FieldPeerEqualBytes(format, pictures, ourBytes, JDCT_ISLOW);
  q.peerQuality = match.quality / 100.0;
  q.within2Percent = match.Within2Percent(ourBytes);
  LibjpegFieldPeer peer(format.width, format.height, format.quality, format.layout);
  peer.SetFineQuality(match.quality);
  ComponentErrors ours, theirs;
  std::vector<std::uint8_t> back(pictures.empty() ? 0 : pictures[0].size());
  std::vector<std::vector<std::uint8_t>> peerFields;  // both fields of every picture, kept for ffmpeg
  std::vector<JpegPicture> ourJpegs, peerJpegs;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    decodeOurs(i, back.data());
    ours.Add(pictures[i], back);
    q.peerBytes += peer.Encode(pictures[i].data());
    peer.Decode(peer.Fields(), back.data());
    theirs.Add(pictures[i], back);
    const JpegFields fields = ourFields(i);
    for (int f = 0; f < 2; ++f) {
      ourJpegs.push_back({fields.data[f], fields.size[f]});
      peerFields.emplace_back(peer.Field(f), peer.Field(f) + peer.FieldSize(f));
    }
  }
  q.ours = ours.Psnr(), q.peer = theirs.Psnr();
  for (const auto& f : peerFields) peerJpegs.push_back({f.data(), f.size()});
  std::vector<Planar422> ourPlanes, peerPlanes;
  if (!FfmpegDecodeJpegs(ourJpegs, format.width, format.height / 2, ourPlanes, &q.ffmpegWhy) ||
      !FfmpegDecodeJpegs(peerJpegs, format.width, format.height / 2, peerPlanes, &q.ffmpegWhy))
    return q;
  const auto ourFrames = JoinFields(ourPlanes, format.width, format.height, format.layout);
  const auto peerFrames = JoinFields(peerPlanes, format.width, format.height, format.layout);
  ComponentErrors oursByFfmpeg, peerByFfmpeg;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    oursByFfmpeg.Add(pictures[i], ourFrames[i]);
    peerByFfmpeg.Add(pictures[i], peerFrames[i]);
    decodeOurs(i, back.data());
    q.ffmpegWorst = std::max(q.ffmpegWorst, MaxDifference(back, ourFrames[i]));
  }
  if (q.ffmpegWorst > kDecoderBound) {
    q.ffmpegWhy = "ffmpeg's pictures of our fields differ from our decoder's by " + std::to_string(q.ffmpegWorst) +
                  " (bound " + std::to_string(kDecoderBound) + ")";
    return q;
  }
  q.byFfmpeg = true;
  q.oursByFfmpeg = oursByFfmpeg.Psnr(), q.peerByFfmpeg = peerByFfmpeg.Psnr();
  return q;
}

// The lines saying how the equal bytes were had and what each side reached,
// and the QUALITY lines (rounds.h): "<what>/<peer>", each side by its own
// decoder, and "<what>-ffmpeg-decoded/<peer>", both by ffmpeg's; bytes per
// frame over `frames` pictures.
inline void PrintEqualBytesQuality(const std::string& what, const std::string& peerName, const char* who,
                                   int ourQuality, const EqualBytesQuality& q, std::size_t frames) {
  const double ourBytes = double(q.ourBytes) / double(frames), peerBytes = double(q.peerBytes) / double(frames);
  std::printf("quality at equal bytes over the %zu pictures: %s at its quality %d, libjpeg-turbo at %.2f with its"
              " accurate DCT; bytes per frame %.0f and %.0f (%+.2f %%%s); PSNR Y/Cb/Cr against the source, each by"
              " its own decoder (libjpeg-turbo's accurate integer decode) %.2f/%.2f/%.2f and %.2f/%.2f/%.2f dB\n",
              frames, who, ourQuality, q.peerQuality, ourBytes, peerBytes,
              100.0 * (double(q.ourBytes) / double(q.peerBytes) - 1),
              q.within2Percent ? "" : ": libjpeg-turbo's range of quality does not come within 2 %", q.ours[0],
              q.ours[1], q.ours[2], q.peer[0], q.peer[1], q.peer[2]);
  PrintQuality(what + "/" + peerName, q.ours.data(), q.peer.data(), ourBytes, peerBytes);
  if (!q.byFfmpeg) {
    std::printf("the fields through ffmpeg's decoder: skipped: %s\n", q.ffmpegWhy.c_str());
    return;
  }
  std::printf("both sides' fields decoded by ffmpeg (its samples of %s's differ from %s's own decoder's by at most %d):"
              " PSNR Y/Cb/Cr %.2f/%.2f/%.2f and %.2f/%.2f/%.2f dB\n",
              who, who, q.ffmpegWorst, q.oursByFfmpeg[0], q.oursByFfmpeg[1], q.oursByFfmpeg[2], q.peerByFfmpeg[0],
              q.peerByFfmpeg[1], q.peerByFfmpeg[2]);
  PrintQuality(what + "-ffmpeg-decoded/" + peerName, q.oursByFfmpeg.data(), q.peerByFfmpeg.data(), ourBytes, peerBytes);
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
