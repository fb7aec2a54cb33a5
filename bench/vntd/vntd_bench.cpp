// vntd's compressor and decompressor against libjpeg-turbo on the same 720 x 576
// pictures, at equal bytes per frame, in interleaved rounds on one thread; and
// vntd's two threads against one (Google Benchmark). vntd runs twice over in
// the comparison: its engines, and vntd.so through its DriverProc as an
// outside program calls it (bench/common/driver_client.h), what a caller gets.
//
// Inputs: the bench's own synthetic pattern and fractal (one picture each),
// and ffmpeg's `testsrc2`, `mandelbrot` and `noisy` (testsrc2 under ffmpeg's
// noise filter; made at bench time, skipped with a line saying why when
// ffmpeg is missing).
//
// The default path: vntd.so decodes into BGRx with the writer its FastDCT
// setting picks, and a user's program meets FastDCT 0, the smoothing writer
// (each odd pixel's chroma interpolated): a process that finds no settings
// keeps FastDCT 1 but writes 0 as the registry's default, and the machine's
// first process is its registration (`make run`, scripts/register), so every
// program after it reads 0. The bench's machine is registered the same way
// before its codec is loaded (driver_client.h), and the bench says which
// setting vntd.so met. The headline decode rows are that path, against
// libjpeg-turbo's own default, its interpolating (fancy) upsampler; the
// FastDCT path (FastDCT 1, set through ICM_SETSTATE as the configure dialog's
// "Fast encode/decode" box or a machine's first process has it), whose
// writer repeats each chroma sample over its pair, is beside them as
// `-fastdct`, against libjpeg-turbo repeating its chroma too (its merged
// upsampler, its fast path).
//
// Equal bytes: libjpeg-turbo's quality is searched in hundredths
// (bench/common/fine_quality.h) so that its 4:2:2 JPEGs of every picture of
// the input are together as large as vntd's frames at vntd's default quality
// (8000) within 2 %, or, where libjpeg-turbo cannot reach that size, at the
// highest vntd quality it can match within 2 %; both keep those qualities for
// every picture (bytes per frame printed). Each encoder's quality there, the
// peer at its best for quality (its accurate DCT on both sides),
// over every picture, in Y, Cb and Cr (JPEG's full-range BT.601 in floating
// point, the one reference for both), printed and as QUALITY lines:
//   vntd-compress-<input>/libjpeg-turbo          each side decoded by its own
//        decoder on its default path (vntd.so's smoothing writer, libjpeg-turbo's
//        fancy upsampler), as timed: each decoded pixel against the source pixel
//        (the picture a viewer gets);
//   vntd-compress-<input>-fastdct/libjpeg-turbo  the same with the FastDCT
//        writer and libjpeg-turbo's merged upsampler;
//   vntd-compress-<input>-ffmpeg-decoded/libjpeg-turbo  both sides' JPEG
//        samples decoded by ffmpeg (vntd's fields wrapped as the JPEG they are,
//        bench/common/board_field_jpeg.h): each luma sample against the source
//        pixel's, each chroma sample against the mean of its pair's (the
//        encoders' own work, no decoder's upsampling in it).
// Every side takes bottom-up BGR (24-bit) in and gives 32-bit BGRx out: each
// does its own colour conversion (libjpeg-turbo's JCS_EXT_BGR in and
// JCS_EXT_BGRX out, its SIMD forms), 4:2:2 colour on both sides.
// libjpeg-turbo's DCT in the timed rows: its fast integer one where vntd's
// whole picture on its default path is no closer to the source than
// libjpeg-turbo's with it at the same bytes, else its accurate one (printed).
// Equal quality: every timed row is also timed against a second peer at the
// quality in hundredths whose luma through its default decode comes nearest
// vntd's through its default path (each pixel against the source pixel, as
// above; quality, DCT, luma and bytes printed), with that DCT, or with its
// accurate one where the fast one cannot reach vntd's luma (it loses
// precision at high qualities), coding and decoding its own frames (rows
// .../libjpeg-turbo-equal-quality; the plain peer is at equal bytes). The interface must write the
// engine's bytes and decode the engine's pictures, checked before any timing,
// else the comparison is void.
//
// Beside the default keyless decode into BGRx, the paths other callers take,
// each in the same rounds, each against the libjpeg-turbo decode that does its
// work, and each through the interface against the default keyless one's
// (target: no more than 1.5 times its time):
//   -keyed   frames coded from bottom-up 32-bit BGRA (the bench's key, a
//            title's soft-edged shapes, in the fourth byte), which vntd codes
//            with a key record per field, decoded on the default path into
//            BGRx with the key in the fourth byte. The colour is the keyless
//            frames'; libjpeg-turbo codes no key, so its side is the default
//            decode's.
//   -uyvy    the keyless frames into packed 4:2:2 (UYVY, top-down), what the
//            board and editing programs take; libjpeg-turbo has no packed YUV
//            output, so its side decodes into its own planar 4:2:2
//            (jpeg_read_raw_data: the same samples, unpacked).
//   -fastdct the keyless frames into BGRx with FastDCT on (above).
//
// What each timed loop holds (processor time; pictures, qualities and streams
// made before any timing):
//   vntd compress      VntdCompressorRGBT::Compress over the pictures into one
//                      frame buffer, one thread.
//   interface compress ICM_COMPRESS over the pictures, the same record and
//                      one frame buffer each time, at the machine's defaults
//                      (its threads too) but the quality the record carries.
//   peer compress      (each peer) per picture: jpeg_mem_dest on the peer's one buffer,
//                      start, every line handed over in one call (bottom-up
//                      rows, last first), finish; the object and its settings
//                      made once.
//   vntd decompress    VntdDecompressorRGBT::Decompress of vntd's frames into
//                      one picture, one thread.
//   interface decompress  ICM_DECOMPRESS of vntd's frames into one picture.
//   peer decompress    (each peer, its own frames) per picture: jpeg_mem_src, header, start, scanlines
//                      into the rows of one picture (bottom-up), finish; the
//                      object made once. Its planar form: raw data, eight
//                      lines of each plane a call, into one set of planes.
// The engine and the peer are timed on the calling thread's processor time;
// the interface on that and on whatever its own threads spent over the round
// (bench/common/rounds.h). Each comparison prints
//   RATIO vntd-<compress|decompress>-<input>/libjpeg-turbo ...            the engine
//   RATIO vntd-<compress|decompress>-<input>-interface/libjpeg-turbo ...  what a caller gets
//   RATIO vntd-<compress|decompress>-<input>-interface/engine ...         target at least 0.91
// and for each other decode path (<path> keyed, uyvy, fastdct)
//   RATIO vntd-decompress-<input>-<path>/libjpeg-turbo ...
//   RATIO vntd-decompress-<input>-<path>-interface/libjpeg-turbo ...
//   RATIO vntd-decompress-<input>-<path>-interface/engine ...
//   RATIO vntd-decompress-<input>-<path>-interface/keyless-interface ...  target at least 0.67
// and each row against the peer at equal quality
//   RATIO vntd-<compress|decompress>-<input>[-<path>][-interface]/libjpeg-turbo-equal-quality ...
// each ours=<fps> peer=<fps> ratio=<r> range=<lo>-<hi> rounds=<n>, all from
// the median round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bench/common/bench_options.h"
#include "bench/common/decoder_check.h"
#include "bench/common/board_field_jpeg.h"
#include "bench/common/driver_client.h"
#include "bench/common/ffmpeg_jpeg.h"
#include "bench/common/fine_quality.h"
#include "bench/common/lavfi_frames.h"
#include "bench/common/peer_dct.h"
#include "bench/common/rounds.h"
#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/VNTD/engine/vntt_engines.h"
#include "formats/boardjpeg/frame.h"

namespace {

constexpr int kWidth = 720, kHeight = 576;
using Clock = std::chrono::steady_clock;
using Picture = std::vector<std::uint8_t>;

Picture Synthetic() {
  Picture p(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* px = &p[(y * kWidth + x) * 3];
      px[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
      px[1] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      px[2] = static_cast<std::uint8_t>((x / 24 + y / 24) % 2 ? 210 : 40);
    }
  return p;
}

// A Mandelbrot set's edge, coloured by escape time: detail everywhere.
Picture Fractal() {
  Picture p(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double cr = -0.7453 + (x - kWidth / 2) * 0.00003, ci = 0.1127 + (y - kHeight / 2) * 0.00003;
      double zr = 0, zi = 0;
      int n = 0;
      for (; n < 400 && zr * zr + zi * zi < 4; ++n) {
        const double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
      }
      std::uint8_t* px = &p[(y * kWidth + x) * 3];
      px[0] = static_cast<std::uint8_t>(n * 7);
      px[1] = static_cast<std::uint8_t>(128 + 127 * std::sin(n * 0.3));
      px[2] = static_cast<std::uint8_t>(n * 13 + 40);
    }
  return p;
}

// The picture as bottom-up BGRA with a title's key in the fourth byte: opaque
// inside an ellipse and a band across the upper part, clear elsewhere, with
// soft edges about 12 pixels wide (long runs and edges, as keys have).
Picture Keyed(const Picture& bgr) {
  Picture p(kWidth * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double dx = (x - kWidth / 2) / 250.0, dy = (y - kHeight * 0.4) / 160.0;
      double a = std::clamp((1 - std::sqrt(dx * dx + dy * dy)) * 160 / 12, 0.0, 1.0);
      const double band = std::min({(y - 420) / 12.0, (500 - y) / 12.0, (x - 48) / 12.0, (kWidth - 48 - x) / 12.0});
      a = std::max(a, std::clamp(band, 0.0, 1.0));
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
      std::copy_n(&bgr[3 * i], 3, &p[4 * i]);
      p[4 * i + 3] = static_cast<std::uint8_t>(std::lround(255 * a));
    }
  return p;
}

BITMAPINFOHEADER Header(DWORD compression, WORD bits) {
  BITMAPINFOHEADER b{};
  b.biSize = sizeof b, b.biWidth = kWidth, b.biHeight = kHeight, b.biPlanes = 1, b.biBitCount = bits;
  b.biCompression = compression;
  return b;
}

vntd::VntdEngineOptions Options(int threads) {
  vntd::VntdEngineOptions o = vntd::SystemEngineOptions();
  o.processors = threads;
  return o;
}

std::size_t VntdCompress(vntd::VntdCompressorRGBT& c, const Picture& picture, std::uint8_t* frame, std::size_t room,
                         DWORD quality) {
  const WORD bits = picture.size() == kWidth * kHeight * 4 ? 32 : 24;
  BITMAPINFOHEADER in = Header(BI_RGB, bits), out = Header(0x5454'4E56, 32);
  out.biSizeImage = static_cast<DWORD>(room);
  ICCOMPRESS ic{};
  ic.lpbiInput = &in, ic.lpInput = const_cast<std::uint8_t*>(picture.data());
  ic.lpbiOutput = &out, ic.lpOutput = frame, ic.dwQuality = quality;
  if (c.Compress(&ic) != ICERR_OK) return 0;
  return out.biSizeImage;
}

bool VntdDecompress(vntd::VntdDecompressorRGBT& d, const std::uint8_t* frame, std::size_t bytes, std::uint8_t* out) {
  BITMAPINFOHEADER in = Header(0x5454'4E56, 32);
  in.biSizeImage = static_cast<DWORD>(bytes);
  ICDECOMPRESS id{};
  id.lpbiInput = &in, id.lpInput = const_cast<std::uint8_t*>(frame), id.lpOutput = out;
  return d.Decompress(&id) == ICERR_OK;
}

// libjpeg-turbo as a program built on it would use it at its best: objects
// and settings made once, one output buffer of its own handed to
// jpeg_mem_dest with its room (libjpeg-turbo never allocates or grows one),
// all rows handed over in one call.
class Peer {
 public:
  Peer() : buffer_(kWidth * kHeight * 4 + 65536) {
    c_.err = jpeg_std_error(&cerr_);
    jpeg_create_compress(&c_);
    d_.err = jpeg_std_error(&derr_);
    jpeg_create_decompress(&d_);
    c_.image_width = kWidth, c_.image_height = kHeight, c_.input_components = 3, c_.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c_);
    c_.comp_info[0].h_samp_factor = 2, c_.comp_info[0].v_samp_factor = 1;
    SetQuality(7500);
  }
  ~Peer() {
    jpeg_destroy_compress(&c_);
    jpeg_destroy_decompress(&d_);
  }
  // A quality in hundredths (bench/common/fine_quality.h).
  void SetQuality(int hundredths) { vantor::bench::SetFineQuality(&c_, hundredths); }
  void SetDct(J_DCT_METHOD m) { c_.dct_method = dct_ = m; }

  // Bottom-up BGR in (rows handed over last first); the JPEG's bytes, in Data().
  std::size_t Compress(const std::uint8_t* bgr) {
    JSAMPROW rows[kHeight];
    for (int y = 0; y < kHeight; ++y) rows[y] = const_cast<std::uint8_t*>(bgr) + (kHeight - 1 - y) * kWidth * 3;
    unsigned char* out = buffer_.data();
    unsigned long size = static_cast<unsigned long>(buffer_.size());
    jpeg_mem_dest(&c_, &out, &size);
    jpeg_start_compress(&c_, TRUE);
    while (c_.next_scanline < c_.image_height)
      jpeg_write_scanlines(&c_, rows + c_.next_scanline, c_.image_height - c_.next_scanline);
    jpeg_finish_compress(&c_);
    if (out != buffer_.data()) {  // libjpeg-turbo found memory of its own
      std::free(out);
      reused_ = false;
      return 0;
    }
    return size;
  }
  const std::uint8_t* Data() const { return buffer_.data(); }
  bool BufferReused() const { return reused_; }

  // A JPEG into bottom-up BGRx, its chroma repeated over each pair (as
  // vntd's writer does) or, `smooth`, interpolated by its fancy upsampler.
  void Decompress(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* bgrx, bool smooth = false) {
    JSAMPROW rows[kHeight];
    for (int y = 0; y < kHeight; ++y) rows[y] = bgrx + (kHeight - 1 - y) * kWidth * 4;
    jpeg_mem_src(&d_, jpeg, static_cast<unsigned long>(size));
    jpeg_read_header(&d_, TRUE);
    d_.out_color_space = JCS_EXT_BGRX;
    d_.do_fancy_upsampling = smooth ? TRUE : FALSE;
    d_.dct_method = dct_;
    jpeg_start_decompress(&d_);
    while (d_.output_scanline < d_.output_height)
      jpeg_read_scanlines(&d_, rows + d_.output_scanline, d_.output_height - d_.output_scanline);
    jpeg_finish_decompress(&d_);
  }

  // A JPEG into its own planar 4:2:2, top-down: Y (w x h), then Cb and Cr
  // (w/2 x h each), eight lines of each plane a call.
  void DecompressPlanar(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* planes) {
    jpeg_mem_src(&d_, jpeg, static_cast<unsigned long>(size));
    jpeg_read_header(&d_, TRUE);
    d_.raw_data_out = TRUE;
    d_.dct_method = dct_;
    jpeg_start_decompress(&d_);
    JSAMPROW y[8], cb[8], cr[8];
    JSAMPARRAY components[3] = {y, cb, cr};
    std::uint8_t* cbPlane = planes + kWidth * kHeight;
    std::uint8_t* crPlane = cbPlane + kWidth * kHeight / 2;
    while (d_.output_scanline < d_.output_height) {
      const std::size_t line = d_.output_scanline;
      for (std::size_t i = 0; i < 8; ++i) {
        y[i] = planes + (line + i) * kWidth;
        cb[i] = cbPlane + (line + i) * kWidth / 2;
        cr[i] = crPlane + (line + i) * kWidth / 2;
      }
      jpeg_read_raw_data(&d_, components, 8);
    }
    jpeg_finish_decompress(&d_);
  }

 private:
  std::vector<std::uint8_t> buffer_;
  bool reused_ = true;
  J_DCT_METHOD dct_ = JDCT_ISLOW;
  jpeg_compress_struct c_{};
  jpeg_decompress_struct d_{};
  jpeg_error_mgr cerr_{}, derr_{};
};

// Every picture coded by the peer, each into its frame; their bytes.
std::size_t CodeAll(Peer& peer, const std::vector<Picture>& pictures, std::vector<std::vector<std::uint8_t>>& frames) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::size_t size = peer.Compress(pictures[i].data());
    frames[i].assign(peer.Data(), peer.Data() + size);
    bytes += size;
  }
  return bytes;
}

// libjpeg-turbo's quality in hundredths whose frames, over every picture,
// come closest to `bytes`, with its accurate DCT (its size grows with the quality).
vantor::bench::FineMatch EqualBytesQuality(Peer& peer, const std::vector<Picture>& pictures, std::size_t bytes) {
  peer.SetDct(JDCT_ISLOW);
  return vantor::bench::MatchBytes(
      [&](int hundredths) {
        peer.SetQuality(hundredths);
        std::size_t total = 0;
        for (const Picture& p : pictures) total += peer.Compress(p.data());
        return total;
      },
      bytes);
}

struct Match {
  DWORD vntdQuality;
  int jpegQuality;  // in hundredths
};

// vntd's bytes over every picture at a quality.
std::size_t VntdBytes(vntd::VntdCompressorRGBT& c, const std::vector<Picture>& pictures, std::vector<std::uint8_t>& frame,
                      DWORD quality) {
  std::size_t bytes = 0;
  for (const Picture& p : pictures) bytes += VntdCompress(c, p, frame.data(), frame.size(), quality);
  return bytes;
}

Match EqualBytes(vntd::VntdCompressorRGBT& c, Peer& peer, const std::vector<Picture>& pictures,
                 std::vector<std::uint8_t>& frame) {
  for (DWORD q = 8000; q >= 1000; q -= 250) {
    const std::size_t bytes = VntdBytes(c, pictures, frame, q);
    const vantor::bench::FineMatch jq = EqualBytesQuality(peer, pictures, bytes);
    if (jq.Within2Percent(bytes)) return {q, jq.quality};
  }
  return {8000, EqualBytesQuality(peer, pictures, VntdBytes(c, pictures, frame, 8000)).quality};
}

// PSNR of a bottom-up BGRx picture against the bottom-up BGR source.
double Psnr(const Picture& source, const std::uint8_t* bgrx) {
  double se = 0;
  for (std::size_t i = 0, n = source.size() / 3; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      const double d = double(source[3 * i + k]) - double(bgrx[4 * i + k]);
      se += d * d;
    }
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(source.size()) / se);
}

// JPEG's full-range BT.601 of a BGR pixel, in floating point.
void Ycc(const std::uint8_t* bgr, double ycc[3]) {
  const double b = bgr[0], g = bgr[1], r = bgr[2];
  ycc[0] = 0.299 * r + 0.587 * g + 0.114 * b;
  ycc[1] = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
  ycc[2] = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
}

// Squared errors in Y, Cb and Cr against bottom-up BGR sources, over any
// number of pictures.
struct YccErrors {
  double se[3] = {}, count[3] = {};
  void Add(int c, double decoded, double source) {
    se[c] += (decoded - source) * (decoded - source);
    count[c] += 1;
  }
  // A decoded bottom-up BGRx picture as a viewer gets it: each pixel against
  // the source pixel.
  void AddPicture(const Picture& source, const std::uint8_t* bgrx) {
    for (std::size_t i = 0, n = source.size() / 3; i < n; ++i) {
      double s[3], d[3];
      Ycc(&source[3 * i], s), Ycc(bgrx + 4 * i, d);
      for (int c = 0; c < 3; ++c) Add(c, d[c], s[c]);
    }
  }
  // Decoded 4:2:2 samples (top-down planes): each luma sample against its
  // source pixel's, each chroma sample against the mean of its pair's; `studio`
  // samples (BT.601's 16-235 luma, 16-240 chroma, which vntd codes) taken to
  // JPEG's full range first, in floating point.
  void AddSamples(const Picture& source, const vantor::bench::Planar422& p, bool studio) {
    const auto luma = [studio](double v) { return studio ? (v - 16) * 255 / 219 : v; };
    const auto chroma = [studio](double v) { return studio ? (v - 128) * 255 / 224 + 128 : v; };
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* row = &source[static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 3];
      for (int x = 0; x < kWidth; x += 2) {
        double s[2][3];
        Ycc(row + 3 * x, s[0]), Ycc(row + 3 * x + 3, s[1]);
        const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
        Add(0, luma(p.y[at]), s[0][0]), Add(0, luma(p.y[at + 1]), s[1][0]);
        Add(1, chroma(p.cb[at / 2]), (s[0][1] + s[1][1]) / 2), Add(2, chroma(p.cr[at / 2]), (s[0][2] + s[1][2]) / 2);
      }
    }
  }
  void Psnr(double db[3]) const {
    for (int c = 0; c < 3; ++c) db[c] = se[c] == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * count[c] / se[c]);
  }
};

// Both encoders' JPEG samples as ffmpeg decodes them: vntd's fields wrapped
// as JPEG and joined into frames (their samples at BT.601's studio levels, as
// vntd codes them), libjpeg-turbo's frames as they are (full range); and
// ffmpeg's samples of vntd's frames held to vntd's own decode of them into
// UYVY (ourUyvy(i, picture)), the same samples, within the bound two correct
// decoders keep (bench/common/decoder_check.h: the wrapping is right). False,
// with why, when a field cannot be wrapped, ffmpeg fails or its samples are
// not vntd's.
template <typename OurUyvy>
bool FfmpegQuality(const std::vector<Picture>& pictures, const std::vector<std::vector<std::uint8_t>>& ours,
                   const std::vector<std::vector<std::uint8_t>>& theirs, OurUyvy&& ourUyvy, double ourDb[3],
                   double peerDb[3], std::string* why) {
  std::vector<std::vector<std::uint8_t>> fields;
  for (const auto& frame : ours) {
    vnt::boardjpeg::BoardJpegFrame parsed;
    if (!vnt::boardjpeg::ParseFrame(frame.data(), frame.size(), parsed) || !parsed.colour[0] || !parsed.colour[1])
      return *why = "a frame of vntd's holds no two colour fields", false;
    for (int f = 0; f < 2; ++f) {
      fields.push_back(vantor::bench::BoardFieldAsJpeg(parsed.colour[f]->data, parsed.colour[f]->size, kWidth, kHeight / 2));
      if (fields.back().empty()) return *why = "a field of vntd's does not wrap as baseline JPEG", false;
    }
  }
  std::vector<vantor::bench::JpegPicture> ourJpegs, peerJpegs;
  for (const auto& f : fields) ourJpegs.push_back({f.data(), f.size()});
  for (const auto& t : theirs) peerJpegs.push_back({t.data(), t.size()});
  std::vector<vantor::bench::Planar422> ourFields, peerFrames;
  if (!vantor::bench::FfmpegDecodeJpegs(ourJpegs, kWidth, kHeight / 2, ourFields, why) ||
      !vantor::bench::FfmpegDecodeJpegs(peerJpegs, kWidth, kHeight, peerFrames, why))
    return false;
  YccErrors o, p;
  vantor::bench::Planar422 frame;
  std::vector<std::uint8_t> uyvy(static_cast<std::size_t>(kWidth) * kHeight * 2);
  int worst = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    // Field 0 holds the top picture line and every second one after it.
    frame.y.resize(static_cast<std::size_t>(kWidth) * kHeight), frame.cb.resize(frame.y.size() / 2),
        frame.cr.resize(frame.y.size() / 2);
    for (int line = 0; line < kHeight; ++line) {
      const vantor::bench::Planar422& field = ourFields[2 * i + (line & 1)];
      const std::size_t from = static_cast<std::size_t>(line / 2) * kWidth, to = static_cast<std::size_t>(line) * kWidth;
      std::copy_n(&field.y[from], kWidth, &frame.y[to]);
      std::copy_n(&field.cb[from / 2], kWidth / 2, &frame.cb[to / 2]);
      std::copy_n(&field.cr[from / 2], kWidth / 2, &frame.cr[to / 2]);
    }
    o.AddSamples(pictures[i], frame, true);
    p.AddSamples(pictures[i], peerFrames[i], false);
    ourUyvy(i, uyvy.data());
    for (std::size_t k = 0; k < frame.y.size(); k += 2) {
      const std::uint8_t* q = &uyvy[2 * k];
      for (const auto [a, b] : {std::pair{q[0], frame.cb[k / 2]}, std::pair{q[1], frame.y[k]},
                                std::pair{q[2], frame.cr[k / 2]}, std::pair{q[3], frame.y[k + 1]}})
        worst = std::max(worst, std::abs(int(a) - int(b)));
    }
  }
  if (worst > vantor::bench::kDecoderBound)
    return *why = "ffmpeg's samples of vntd's fields differ from vntd's own by " + std::to_string(worst) +
                  " (bound " + std::to_string(vantor::bench::kDecoderBound) + ")",
           false;
  std::printf("ffmpeg's samples of vntd's fields differ from vntd's decode into UYVY by at most %d (bound %d)\n", worst,
              vantor::bench::kDecoderBound);
  o.Psnr(ourDb), p.Psnr(peerDb);
  return true;
}

constexpr int kRounds = 15, kPictures = 10;  // of ffmpeg's inputs

const vantor::bench::BenchMenu kMenu{"vntd_bench", {"pattern", "fractal", "testsrc2", "mandelbrot", "noisy"}, {}};

// One decode path of vntd beyond the default keyless one into BGRx: its
// engine, its interface (a decoder instance of its own) and the frames they read.
struct DecodePath {
  const char* name;
  std::unique_ptr<vntd::VntdDecompressorRGBT> engine;
  std::unique_ptr<vantor::bench::DriverCodec> face;
  const std::vector<std::vector<std::uint8_t>>* frames = nullptr;
  std::size_t pictureBytes = 0;
};

// The FastDCT byte of a vntd.so instance's 12-byte state (FourCC, quality,
// then FiltrateAlpha, ChangeFieldsOrder, FastDCT, a reserved byte); -1 when
// it gives no such state.
int FastDctOf(vantor::bench::DriverCodec& face) {
  const std::vector<std::uint8_t> state = face.State();
  return state.size() == 12 ? state[10] : -1;
}

// A decoder instance of vntd.so for `coded` frames into `out` pictures, with
// FastDCT set as `fastDct` says (-1: the machine's default); null, with why.
std::unique_ptr<vantor::bench::DriverCodec> FaceDecoder(const vantor::bench::Bih& coded, const vantor::bench::Bih& out,
                                                        int fastDct, std::string* why) {
  auto face = vantor::bench::DriverCodec::Open(vantor::bench::CodecLibraryPath("vntd.so"), "VNTT", why);
  if (!face) return nullptr;
  if (fastDct >= 0) {
    std::vector<std::uint8_t> state = face->State();
    if (state.size() != 12) return *why = "ICM_GETSTATE gave no 12-byte state", nullptr;
    state[10] = static_cast<std::uint8_t>(fastDct);
    if (!face->SetState(state)) return *why = "ICM_SETSTATE refused the state", nullptr;
  }
  if (!face->BeginDecompress(coded, out, why)) return nullptr;
  return face;
}

// False when a side failed, the interface does other work than the engine or
// the peer lost its own buffer.
bool Compare(const std::string& name, const std::vector<Picture>& pictures, const vantor::bench::BenchOptions& o) {
  using vantor::bench::Bih;
  // The default path's writer (FastDCT 0) and the FastDCT one.
  constexpr vntd::VntdEngineParameters kDefault{1, 0}, kFastDct{1, 1};
  vntd::VntdCompressorRGBT c(Options(1)), keyedCoder(Options(1));
  c.Begin(Header(BI_RGB, 24), {});
  keyedCoder.Begin(Header(BI_RGB, 32), {});
  vntd::VntdDecompressorRGBT d(Options(1)), fast(Options(1));
  d.Begin(Header(BI_RGB, 32), kDefault);
  fast.Begin(Header(BI_RGB, 32), kFastDct);
  // vntd.so as a caller gets it: bottom-up BGR into VNTT, and VNTT into
  // 32-bit BGRx, through DriverProc, at the machine's defaults but the
  // quality, which each frame's record carries.
  const Bih bgr{40, kWidth, kHeight, 1, 24, BI_RGB, kWidth * kHeight * 3, 0, 0, 0, 0};
  const Bih bgra{40, kWidth, kHeight, 1, 32, BI_RGB, kWidth * kHeight * 4, 0, 0, 0, 0};
  const Bih& bgrx = bgra;
  const Bih uyvy{40, kWidth, kHeight, 1, 16, vntd::kFourCCUyvy, kWidth * kHeight * 2, 0, 0, 0, 0};
  vantor::bench::DriverPair face("vntd.so", "VNTT", bgr, bgrx), keyedFace("vntd.so", "VNTT", bgra, bgrx);
  std::string why = face.why + keyedFace.why;
  if (!face.Ok() || !keyedFace.Ok()) {
    std::fprintf(stderr, "vntd_bench: vntd.so through its DriverProc: %s\n", why.c_str());
    return false;
  }
  const int machineFastDct = FastDctOf(*face.decoder);
  Peer peer;
  std::vector<std::uint8_t> scratch(2 * kWidth * kHeight * 4);
  const Match match = EqualBytes(c, peer, pictures, scratch);
  peer.SetQuality(match.jpegQuality);

  // Every picture coded by both, untimed: the streams the decoders read and
  // the quality each reaches; and the interface held to the engine's bytes and
  // pictures, so that both do the same work.
  const std::size_t n = pictures.size();
  std::vector<std::vector<std::uint8_t>> ours(n), keyed(n), theirs(n);
  std::vector<std::uint8_t> out(kWidth * kHeight * 4), faceOut(out.size());
  std::size_t ourBytes = 0, keyedBytes = 0, peerBytes = 0;
  int sameFrames = 0, samePictures = 0;
  double psnr[3] = {};  // vntd, libjpeg-turbo accurate, fast: on the default paths
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t bytes = VntdCompress(c, pictures[i], scratch.data(), scratch.size(), match.vntdQuality);
    if (bytes == 0) return false;
    ours[i].assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(bytes));
    ourBytes += bytes;
    sameFrames += face.Compress(pictures[i].data(), match.vntdQuality) == bytes &&
                  std::equal(ours[i].begin(), ours[i].end(), face.frame.begin());
    const Picture key = Keyed(pictures[i]);
    const std::size_t keyedSize = VntdCompress(keyedCoder, key, scratch.data(), scratch.size(), match.vntdQuality);
    if (keyedSize == 0) return false;
    keyed[i].assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(keyedSize));
    keyedBytes += keyedSize;
    sameFrames += keyedFace.Compress(key.data(), match.vntdQuality) == keyedSize &&
                  std::equal(keyed[i].begin(), keyed[i].end(), keyedFace.frame.begin());
    if (!VntdDecompress(d, ours[i].data(), bytes, out.data())) return false;
    samePictures += face.Decompress(ours[i].data(), ours[i].size(), faceOut.data()) && faceOut == out;
    psnr[0] += Psnr(pictures[i], out.data()) / n;
    for (int k = 0; k < 2; ++k) {
      peer.SetDct(k == 0 ? JDCT_ISLOW : JDCT_IFAST);
      const std::size_t size = peer.Compress(pictures[i].data());
      theirs[i].assign(peer.Data(), peer.Data() + size);
      peer.Decompress(theirs[i].data(), size, out.data(), true);
      psnr[1 + k] += Psnr(pictures[i], out.data()) / n;
    }
  }
  // The timed rows' DCT, by precision; the quality rows take the peer at its
  // best for quality, its accurate DCT on both sides.
  const J_DCT_METHOD dct = vantor::bench::ChooseDct(psnr);
  peer.SetDct(JDCT_ISLOW);
  // Each encoder's quality through its own decoder, on the default path and the FastDCT one.
  YccErrors ourErrors, peerErrors, ourFastErrors, peerFastErrors;
  peerBytes = CodeAll(peer, pictures, theirs);
  for (std::size_t i = 0; i < n; ++i) {
    peer.Decompress(theirs[i].data(), theirs[i].size(), out.data(), true);
    peerErrors.AddPicture(pictures[i], out.data());
    peer.Decompress(theirs[i].data(), theirs[i].size(), out.data(), false);
    peerFastErrors.AddPicture(pictures[i], out.data());
    VntdDecompress(d, ours[i].data(), ours[i].size(), out.data());
    ourErrors.AddPicture(pictures[i], out.data());
    VntdDecompress(fast, ours[i].data(), ours[i].size(), out.data());
    ourFastErrors.AddPicture(pictures[i], out.data());
  }
  double ourDb[3], peerDb[3], ourFastDb[3], peerFastDb[3], ourFfmpegDb[3], peerFfmpegDb[3];
  ourErrors.Psnr(ourDb), peerErrors.Psnr(peerDb), ourFastErrors.Psnr(ourFastDb), peerFastErrors.Psnr(peerFastDb);
  std::string ffmpegWhy;
  vntd::VntdDecompressorRGBT samples(Options(1));
  samples.Begin(Header(vntd::kFourCCUyvy, 16), kDefault);
  const bool byFfmpeg = FfmpegQuality(
      pictures, ours, theirs,
      [&](std::size_t i, std::uint8_t* uyvy) { VntdDecompress(samples, ours[i].data(), ours[i].size(), uyvy); },
      ourFfmpegDb, peerFfmpegDb, &ffmpegWhy);
  // The peer's frames the timed decode rows read, coded with the timed rows' DCT.
  peer.SetDct(dct);
  CodeAll(peer, pictures, theirs);
  // Equal quality: a second peer at the quality in hundredths whose luma
  // through its default decode comes nearest vntd's through its default path
  // (each pixel against the source's, as above), searched with the timed
  // rows' DCT or, where that falls short, the accurate one (MatchLuma), and
  // its frames.
  Peer equal;
  std::vector<std::vector<std::uint8_t>> theirsEqual(n);
  std::size_t equalBytes = 0;
  auto equalLuma = [&](J_DCT_METHOD method, int hundredths) {
    equal.SetDct(method);
    equal.SetQuality(hundredths);
    YccErrors e;
    equalBytes = CodeAll(equal, pictures, theirsEqual);
    for (std::size_t i = 0; i < n; ++i) {
      equal.Decompress(theirsEqual[i].data(), theirsEqual[i].size(), out.data(), true);
      e.AddPicture(pictures[i], out.data());
    }
    double db[3];
    e.Psnr(db);
    return db[0];
  };
  const auto equalMatch = vantor::bench::MatchLuma(equalLuma, ourDb[0], match.jpegQuality, dct);
  const double equalDb = equalLuma(equalMatch.dct, equalMatch.quality);  // leaves the peer and its frames there

  // The other decode paths, engine and interface, held to the same pictures.
  DecodePath paths[3] = {{"keyed", {}, {}}, {"uyvy", {}, {}}, {"fastdct", {}, {}}};
  const Bih& coded = face.encoder->CodedFormat();
  paths[0].face = FaceDecoder(keyedFace.encoder->CodedFormat(), bgrx, -1, &why);
  paths[1].face = paths[0].face ? FaceDecoder(coded, uyvy, -1, &why) : nullptr;
  paths[2].face = paths[1].face ? FaceDecoder(coded, bgrx, 1, &why) : nullptr;
  if (!paths[2].face) {
    std::fprintf(stderr, "vntd_bench: vntd.so through its DriverProc: %s\n", why.c_str());
    return false;
  }
  const BITMAPINFOHEADER outputs[3] = {Header(BI_RGB, 32), Header(vntd::kFourCCUyvy, 16), Header(BI_RGB, 32)};
  for (int k = 0; k < 3; ++k) {
    paths[k].engine = std::make_unique<vntd::VntdDecompressorRGBT>(Options(1));
    paths[k].engine->Begin(outputs[k], k == 2 ? kFastDct : kDefault);
    paths[k].frames = k == 0 ? &keyed : &ours;
    paths[k].pictureBytes = k == 1 ? kWidth * kHeight * 2 : kWidth * kHeight * 4;
    for (std::size_t i = 0; i < n; ++i) {
      const auto& frame = (*paths[k].frames)[i];
      std::fill(out.begin(), out.end(), 0);
      std::fill(faceOut.begin(), faceOut.end(), 0);
      if (!VntdDecompress(*paths[k].engine, frame.data(), frame.size(), out.data())) return false;
      samePictures += paths[k].face->Decompress(frame.data(), frame.size(), faceOut.data()) && faceOut == out;
    }
  }

  const int rounds = o.RoundsOr(kRounds), items = static_cast<int>(n);
  auto each = [&](auto&& code) {
    return [&, code] {
      for (std::size_t i = 0; i < n; ++i) code(i);
    };
  };
  const std::vector<vantor::bench::Side> compressSides = {
      {each([&](std::size_t i) { VntdCompress(c, pictures[i], scratch.data(), scratch.size(), match.vntdQuality); })},
      {each([&](std::size_t i) { face.Compress(pictures[i].data(), match.vntdQuality); }), true},
      {each([&](std::size_t i) { peer.Compress(pictures[i].data()); })},
      {each([&](std::size_t i) { equal.Compress(pictures[i].data()); })}};
  const int compressPasses = vantor::bench::RoundPasses(compressSides[0].run);
  const auto compress = vantor::bench::InterleaveSides(rounds, items, compressSides, compressPasses);
  // Every decode in the same rounds: the default keyless path and its peer,
  // then each other path's engine and interface, and the peer's forms for them.
  std::vector<vantor::bench::Side> sides = {
      {each([&](std::size_t i) { VntdDecompress(d, ours[i].data(), ours[i].size(), out.data()); })},
      {each([&](std::size_t i) { face.Decompress(ours[i].data(), ours[i].size(), faceOut.data()); }), true},
      {each([&](std::size_t i) { peer.Decompress(theirs[i].data(), theirs[i].size(), out.data(), true); })}};
  for (DecodePath& path : paths) {
    DecodePath* p = &path;
    sides.push_back({each([p, &out](std::size_t i) {
      const auto& frame = (*p->frames)[i];
      VntdDecompress(*p->engine, frame.data(), frame.size(), out.data());
    })});
    sides.push_back({each([p, &faceOut](std::size_t i) {
                       const auto& frame = (*p->frames)[i];
                       p->face->Decompress(frame.data(), frame.size(), faceOut.data());
                     }),
                     true});
  }
  // The peer's forms for the other paths (its default decode serves the keyed
  // one, as above): planar, then merged; at equal bytes, then at equal quality,
  // whose default decode comes first.
  for (auto* frames : {&theirs, &theirsEqual}) {
    Peer* p = frames == &theirs ? &peer : &equal;
    if (p == &equal)
      sides.push_back({each([p, frames, &out](std::size_t i) {
        p->Decompress((*frames)[i].data(), (*frames)[i].size(), out.data(), true);
      })});
    sides.push_back({each([p, frames, &out](std::size_t i) {
      p->DecompressPlanar((*frames)[i].data(), (*frames)[i].size(), out.data());
    })});
    sides.push_back({each([p, frames, &out](std::size_t i) {
      p->Decompress((*frames)[i].data(), (*frames)[i].size(), out.data(), false);
    })});
  }
  const int decompressPasses = vantor::bench::RoundPasses(sides[0].run);
  const auto decompress = vantor::bench::InterleaveSides(rounds, items, sides, decompressPasses);

  std::printf("\n%s: 720x576 bottom-up BGR in, BGRx out, %zu picture(s), %d (compress) and %d (decompress) passes"
              " over them a round x %d interleaved rounds, one thread, frames per second of processor time\n",
              name.c_str(), n, compressPasses, decompressPasses, rounds);
  std::printf("vntd.so on this machine (registered, as a user's is) decodes with FastDCT %d: %s\n", machineFastDct,
              machineFastDct == 0 ? "the smoothing writer, the default path" : "not the default path users meet");
  std::printf("equal bytes: vntd quality %lu, libjpeg-turbo quality %.2f (accurate DCT); bytes per frame vntd %zu,"
              " libjpeg-turbo %zu (%+.2f %%); vntd with the key %zu\n",
              static_cast<unsigned long>(match.vntdQuality), match.jpegQuality / 100.0, ourBytes / n, peerBytes / n,
              100.0 * (double(ourBytes) / double(peerBytes) - 1), keyedBytes / n);
  std::printf("PSNR against the source on the default paths: vntd %.2f dB, libjpeg-turbo accurate DCT %.2f dB,"
              " fast %.2f dB -> peer %s DCT in the timed rows (the quality rows: its accurate DCT)\n",
              psnr[0], psnr[1], psnr[2], vantor::bench::DctName(dct));
  std::printf("equal quality: libjpeg-turbo quality %.2f (its %s DCT), luma %.2f dB through its default decode against"
              " vntd's %.2f dB through its default path, %zu bytes per frame\n",
              equalMatch.quality / 100.0, vantor::bench::DctName(equalMatch.dct), equalDb, ourDb[0], equalBytes / n);
  std::printf("quality at equal bytes over the %zu picture(s), PSNR Y/Cb/Cr, each pixel against the source's:"
              " default paths (vntd FastDCT 0, libjpeg-turbo fancy upsampling) %.2f/%.2f/%.2f and %.2f/%.2f/%.2f dB;"
              " FastDCT (libjpeg-turbo merged upsampling) %.2f/%.2f/%.2f and %.2f/%.2f/%.2f dB\n",
              n, ourDb[0], ourDb[1], ourDb[2], peerDb[0], peerDb[1], peerDb[2], ourFastDb[0], ourFastDb[1],
              ourFastDb[2], peerFastDb[0], peerFastDb[1], peerFastDb[2]);
  const double perFrame[2] = {double(ourBytes) / double(n), double(peerBytes) / double(n)};
  vantor::bench::PrintQuality("vntd-compress-" + name + "/libjpeg-turbo", ourDb, peerDb, perFrame[0], perFrame[1]);
  vantor::bench::PrintQuality("vntd-compress-" + name + "-fastdct/libjpeg-turbo", ourFastDb, peerFastDb, perFrame[0],
                              perFrame[1]);
  if (byFfmpeg) {
    std::printf("the same streams decoded by ffmpeg, PSNR Y/Cb/Cr of the samples (chroma against each pair's mean):"
                " vntd %.2f/%.2f/%.2f dB, libjpeg-turbo %.2f/%.2f/%.2f dB\n",
                ourFfmpegDb[0], ourFfmpegDb[1], ourFfmpegDb[2], peerFfmpegDb[0], peerFfmpegDb[1], peerFfmpegDb[2]);
    vantor::bench::PrintQuality("vntd-compress-" + name + "-ffmpeg-decoded/libjpeg-turbo", ourFfmpegDb, peerFfmpegDb,
                                perFrame[0], perFrame[1]);
  } else {
    std::printf("the streams through ffmpeg's decoder: skipped: %s\n", ffmpegWhy.c_str());
  }
  std::printf("vntd.so's interface writes the engine's bytes in %d of %zu frames (keyless and keyed) and decodes the"
              " engine's pictures in %d of %zu (default, keyed, uyvy, fastdct)\n",
              sameFrames, 2 * n, samePictures, 4 * n);
  if (sameFrames != static_cast<int>(2 * n) || samePictures != static_cast<int>(4 * n)) {
    std::fprintf(stderr, "vntd_bench: vntd.so's interface does other work than its engine: the comparison is void\n");
    return false;
  }
  if (!peer.BufferReused() || !equal.BufferReused()) {
    std::fprintf(stderr, "vntd_bench: libjpeg-turbo outgrew the peer's buffer: the comparison is void\n");
    return false;
  }
  constexpr const char* kEqualQuality = "libjpeg-turbo-equal-quality";
  vantor::bench::PrintInterfaceRatios("vntd-compress-" + name, "libjpeg-turbo", compress);
  vantor::bench::PrintPeerRatios("vntd-compress-" + name, kEqualQuality, compress[0], compress[1], compress[3]);
  // The peer's sides after the paths': planar and merged at equal bytes, then
  // default, planar and merged at equal quality.
  const std::size_t peers = 3 + 2 * 3;
  vantor::bench::PrintInterfaceRatios("vntd-decompress-" + name, "libjpeg-turbo", {decompress[0], decompress[1], decompress[2]});
  vantor::bench::PrintPeerRatios("vntd-decompress-" + name, kEqualQuality, decompress[0], decompress[1],
                                 decompress[peers + 2]);
  // The peer's side of each path: its default decode into BGRx for the keyed
  // frames, its planar form for UYVY, its merged upsampler for the FastDCT
  // writer; at equal bytes and at equal quality.
  const std::size_t peerSide[2][3] = {{2, peers, peers + 1}, {peers + 2, peers + 3, peers + 4}};
  for (int k = 0; k < 3; ++k) {
    const std::string what = "vntd-decompress-" + name + "-" + paths[k].name;
    const auto& engine = decompress[3 + 2 * k];
    const auto& interface = decompress[4 + 2 * k];
    vantor::bench::PrintInterfaceRatios(what, "libjpeg-turbo", {engine, interface, decompress[peerSide[0][k]]});
    vantor::bench::PrintPeerRatios(what, kEqualQuality, engine, interface, decompress[peerSide[1][k]]);
    vantor::bench::PrintRatio(what + "-interface/keyless-interface", vantor::bench::Summarise(interface, decompress[1]));
  }
  return true;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

const Picture& OwnPicture(int kind) {
  static const Picture synthetic = Synthetic(), fractal = Fractal();
  return kind ? fractal : synthetic;
}

// Ours alone, one and two threads, interleaved: "ratio" is two threads' speed over one's.
void BM_VntdTwoThreads(benchmark::State& state) {
  const auto& picture = OwnPicture(static_cast<int>(state.range(0)));
  const bool decompress = state.range(1) != 0;
  vntd::VntdCompressorRGBT c1(Options(1)), c2(Options(2));
  c1.Begin(Header(BI_RGB, 24), {});
  c2.Begin(Header(BI_RGB, 24), {});
  vntd::VntdDecompressorRGBT d1(Options(1)), d2(Options(2));
  d1.Begin(Header(BI_RGB, 32), {});
  d2.Begin(Header(BI_RGB, 32), {});
  std::vector<std::uint8_t> frame(2 * picture.size()), out(kWidth * kHeight * 4);
  const std::size_t bytes = VntdCompress(c1, picture, frame.data(), frame.size(), 8000);
  double one = 0, two = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    if (decompress) VntdDecompress(d1, frame.data(), bytes, out.data());
    else VntdCompress(c1, picture, frame.data(), frame.size(), 8000);
    one += Seconds(t);
    t = Clock::now();
    if (decompress) VntdDecompress(d2, frame.data(), bytes, out.data());
    else VntdCompress(c2, picture, frame.data(), frame.size(), 8000);
    two += Seconds(t);
  }
  state.counters["one_fps"] = state.iterations() / one;
  state.counters["two_fps"] = state.iterations() / two;
  state.counters["ratio"] = one / two;
}

}  // namespace

BENCHMARK(BM_VntdTwoThreads)->ArgNames({"fractal", "decompress"})->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The options (bench/common/bench_options.h): --no-compare, --compare-only,
// --only NAME (an input of kMenu), --frames N (of ffmpeg's inputs), --rounds N.
int main(int argc, char** argv) {
  const auto options = vantor::bench::TakeBenchOptions(argc, argv, kMenu);
  if (!options) return 1;
  if (!vantor::bench::RunCases(argc, argv, *options)) return 1;
  return vantor::bench::CompareInputs(kMenu, *options, [&](const std::string& name) {
    std::vector<Picture> pictures;
    if (name == "pattern") pictures = {OwnPicture(0)};
    else if (name == "fractal") pictures = {OwnPicture(1)};
    else {
      auto made = vantor::bench::MakeLavfiFrames(name, "bgr24", 3, options->FramesOr(kPictures), /*bottomUp=*/true);
      if (vantor::bench::ReportSkipped(name, made)) return true;
      pictures = std::move(made.frames);
    }
    return Compare(name, pictures, *options);
  });
}
