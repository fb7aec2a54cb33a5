// JPEG pictures decoded by ffmpeg, the outside decoder every encoder's quality
// is also stated through: the pictures written one after another into one
// file (an MJPEG stream, as a program would hand them to ffmpeg) and decoded
// by its mjpeg decoder with one thread into its own planar 4:2:2 (yuvj422p,
// JPEG's full range, so nothing is converted on the way out). Field pictures
// are joined into frames here, in either of the layouts our field coders use.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/lavfi_frames.h"
#include "bench/common/libjpeg_peer.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace vantor::bench {

// One JPEG picture somewhere in memory.
struct JpegPicture {
  const std::uint8_t* data;
  std::size_t size;
};

// A decoded 4:2:2 picture's planes: y is width x height, cb and cr width / 2 x height.
struct Planar422 {
  std::vector<std::uint8_t> y, cb, cr;
};

// Every picture (each width x height, 4:2:2) decoded by ffmpeg into `out`, in
// order; false, with why, when ffmpeg is missing, fails or gives another
// count or size of pictures.
inline bool FfmpegDecodeJpegs(const std::vector<JpegPicture>& pictures, int width, int height,
                              std::vector<Planar422>& out, std::string* why) {
  const std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty()) return *why = "no ffmpeg on the PATH", false;
  std::string folder = (std::filesystem::temp_directory_path() / "vantor-bench-mjpeg-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return *why = "no temporary folder", false;
  const std::string stream = folder + "/pictures.mjpeg", planes = folder + "/pictures.yuv";
  bool ok = false;
  if (std::FILE* f = std::fopen(stream.c_str(), "wb")) {
    ok = true;
    for (const JpegPicture& p : pictures) ok = ok && std::fwrite(p.data, 1, p.size, f) == p.size;
    ok = std::fclose(f) == 0 && ok;
  }
  const auto run = ok ? vantor::testing::RunProgram(ffmpeg, {"-v", "error", "-threads", "1", "-f", "mjpeg", "-i", stream,
                                                             "-f", "rawvideo", "-pix_fmt", "yuvj422p", "-y", planes})
                      : vantor::testing::RunResult{};
  const std::vector<std::uint8_t> bytes = vantor::testing::ReadBytes(planes);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  const std::size_t luma = static_cast<std::size_t>(width) * height, picture = 2 * luma;
  if (!ok) return *why = "cannot write the pictures for ffmpeg", false;
  if (run.exitCode != 0 || bytes.size() != picture * pictures.size())
    return *why = "ffmpeg decoded " + std::to_string(bytes.size() / picture) + " of " +
                  std::to_string(pictures.size()) + " pictures (exit " + std::to_string(run.exitCode) + "): " + run.output,
           false;
  out.resize(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto* at = bytes.data() + i * picture;
    out[i].y.assign(at, at + luma);
    out[i].cb.assign(at + luma, at + luma + luma / 2);
    out[i].cr.assign(at + luma + luma / 2, at + picture);
  }
  return true;
}

// Field pictures (width x height / 2 each, field 0 then field 1 of every
// frame, in order) joined into packed 4:2:2 frames (Cb Y Cr Y) of width x
// height, each field's lines where `layout` puts them.
inline std::vector<std::vector<std::uint8_t>> JoinFields(const std::vector<Planar422>& fields, int width, int height,
                                                         FieldLayout layout) {
  const int lines = height / 2;
  std::vector<std::vector<std::uint8_t>> frames(fields.size() / 2,
                                                std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 2));
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
    for (int f = 0; f < 2; ++f) {
      const Planar422& p = fields[i + f];
      for (int line = 0; line < lines; ++line) {
        const int row = layout == FieldLayout::Interleaved ? 2 * line + f : f * lines + line;
        std::uint8_t* out = frames[i / 2].data() + static_cast<std::size_t>(row) * width * 2;
        const std::size_t y = static_cast<std::size_t>(line) * width, c = y / 2;
        for (int x = 0; x < width; x += 2) {
          out[2 * x] = p.cb[c + x / 2], out[2 * x + 1] = p.y[y + x];
          out[2 * x + 2] = p.cr[c + x / 2], out[2 * x + 3] = p.y[y + x + 1];
        }
      }
    }
  return frames;
}

}  // namespace vantor::bench
