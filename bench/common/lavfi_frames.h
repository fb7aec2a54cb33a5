// Inputs anyone can make with ffmpeg: its `testsrc2` and `mandelbrot` sources at
// 720 x 576, and `noisy`, testsrc2 under ffmpeg's noise filter (fresh grain in
// every frame, which no coder can predict; the same in bench/common/benchlib.py),
// so that another machine's run of a comparison codes the same pictures. Made at bench time by the ffmpeg on the PATH and kept in the build
// folder (beside bin/, in bench-inputs/; VANTOR_BENCH_INPUTS names another), so
// that only the first run pays for them. Without ffmpeg the frames are not
// made and the caller skips those rows, saying why.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace vantor::bench {

struct LavfiFrames {
  std::vector<std::vector<std::uint8_t>> frames;
  std::string why;  // empty when the frames are there; else why they are not
};

inline std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

inline std::filesystem::path BenchInputFolder() {
  if (const char* dir = std::getenv("VANTOR_BENCH_INPUTS"); dir && *dir) return dir;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::temp_directory_path() / "vantor-bench-inputs";
  return self.parent_path().parent_path() / "bench-inputs";
}

// The lavfi source and the filters of an input by its name: ffmpeg's own
// sources by theirs ("testsrc2", "mandelbrot": its defaults but the size),
// and "noisy".
struct LavfiSource {
  std::string source, filters;
};
inline LavfiSource LavfiInput(const std::string& name) {
  if (name == "noisy") return {"testsrc2", "noise=alls=6:allf=t"};
  return {name, ""};
}

// `frames` frames of the input `source` (LavfiInput) in ffmpeg's pixel format
// `pixFmt` of `bytesPerPixel` bytes, top-down, or bottom-up (each frame's
// lines last first) as a Windows bitmap holds them.
inline LavfiFrames MakeLavfiFrames(const std::string& source, const std::string& pixFmt, int bytesPerPixel,
                                   int frames, bool bottomUp = false, int width = 720, int height = 576) {
  const LavfiSource input = LavfiInput(source);
  LavfiFrames out;
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * bytesPerPixel;
  const std::filesystem::path folder = BenchInputFolder();
  const std::string name = source + "-" + std::to_string(width) + "x" + std::to_string(height) + "-" + pixFmt +
                           (bottomUp ? "-bottomup" : "") + "-" + std::to_string(frames) + ".raw";
  const std::filesystem::path file = folder / name;
  std::vector<std::uint8_t> bytes = vantor::testing::ReadBytes(file.string());
  if (bytes.size() != frameBytes * frames) {
    const std::string ffmpeg = FindOnPath("ffmpeg");
    if (ffmpeg.empty()) {
      out.why = "no ffmpeg on the PATH to make the " + source + " frames";
      return out;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string part = file.string() + ".part";
    std::vector<std::string> args = {"-v", "error", "-f", "lavfi", "-i",
                                     input.source + "=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                         ":rate=25"};
    std::string filters = input.filters;
    if (bottomUp) filters += std::string(filters.empty() ? "" : ",") + "vflip";
    if (!filters.empty()) args.insert(args.end(), {"-vf", filters});
    args.insert(args.end(), {"-frames:v", std::to_string(frames), "-pix_fmt", pixFmt, "-f", "rawvideo", "-y", part});
    const auto run = vantor::testing::RunProgram(ffmpeg, args);
    bytes = vantor::testing::ReadBytes(part);
    if (run.exitCode != 0 || bytes.size() != frameBytes * frames) {
      std::filesystem::remove(part, ec);
      out.why = "ffmpeg did not make the " + source + " frames (exit " + std::to_string(run.exitCode) + "): " + run.output;
      return out;
    }
    std::filesystem::rename(part, file, ec);
  }
  for (int i = 0; i < frames; ++i)
    out.frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i * frameBytes),
                            bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * frameBytes));
  return out;
}

// True when the frames are not there, having said so where the input's
// comparison would stand: "<name>: skipped: <why>".
inline bool ReportSkipped(const std::string& name, const LavfiFrames& made) {
  if (made.why.empty()) return false;
  std::printf("\n%s: skipped: %s\n", name.c_str(), made.why.c_str());
  return true;
}

}  // namespace vantor::bench
