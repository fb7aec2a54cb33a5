// Steps 2 and 3: frames through the codec host, then into an AVI file through
// the AVI writer's COM class. Frames stream from one to the other, so a long
// run needs no more memory than a short one.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/win/file.h"
#include "platform/win/registry/root.h"
#include "tools/demo/avi_output.h"
#include "tools/demo/codec_session.h"
#include "tools/demo/demo.h"
#include "tools/demo/media_probe.h"
#include "tools/demo/test_pattern.h"

namespace vantor::demo {

namespace {

constexpr FOURCC kKvif = MAKEFOURCC('K', 'V', 'I', 'F');
// Below this the decoded picture is not the picture that went in.
constexpr double kMinPsnr = 30.0;

// The path given in the options wins, otherwise demo.avi under the machine root. An empty result
// means there is no root, and the caller tests for it. If the path cannot be made absolute, it is
// used as it stands.
std::string OutputPath(const Options& options) {
  std::string path = options.out;
  if (path.empty()) {
    const std::string root = vantor::MachineRoot();
    if (root.empty()) return {};
    path = root + "/demo.avi";
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

}  // namespace

// Both steps run interleaved, frame by frame, and are reported afterwards one after the other.
// codecOk and aviOk carry the state: a codec failure also fails the AVI step, while an AVI failure
// leaves the codec step to run on and be judged alone.
void RunCodecAndAviSteps(const Options& options, RunResults& results) {
  results.outPath = OutputPath(options);
  // The writer works on a name of its own beside the target; only a finished
  // file takes the target's name, so a failed run never spoils an older file.
  const std::string partPath = results.outPath + ".part" + std::to_string(::getpid());

  FrameCompressor compressor;
  std::string codecError, aviError;
  bool codecOk = compressor.Open(kKvif, kWidth, kHeight, options.quality, codecError);

  AviOutput avi;
  bool aviOk = false;
  // The codec has to be open first, because the video stream is declared with the FourCC and
  // format block it proposes.
  if (!codecOk) {
    aviError = "nothing to write: the codec step failed";
  } else if (results.outPath.empty()) {
    aviError = "the machine root cannot be created, so there is no place for the file";
  } else {
    AviVideoFormat video;
    video.handler = compressor.Compression();
    video.format = compressor.Format();
    video.width = kWidth;
    video.height = kHeight;
    video.rate = kFrameRate;
    video.quality = options.quality;
    aviOk = avi.Open(partPath, video, AviAudioFormat{}, aviError);
    if (!aviOk) aviError = "cannot write " + results.outPath + ": " + aviError;
  }

  // Chunk 0 is kept for the decoding check after the loop; `chunk` is overwritten by each frame.
  std::vector<std::uint8_t> first, chunk;
  int compressed = 0, keyFrames = 0;
  const auto start = std::chrono::steady_clock::now();
  // The loop depends on codecOk alone, so after a write error the remaining frames are still
  // compressed and counted.
  for (int i = 0; codecOk && i < options.frames; ++i) {
    const std::vector<std::uint8_t> frame = BarsFrameBgr(i);
    bool key = false;
    if (!compressor.Compress(frame.data(), i, chunk, key, codecError)) {
      codecOk = false;
      break;
    }
    ++compressed;
    keyFrames += key ? 1 : 0;
    results.compressedBytes += chunk.size();
    if (i == 0) first = chunk;
    if (aviOk) {
      const std::vector<std::int16_t> tone = ToneChunk(i);
      // Audio follows the video of the same frame, which interleaves the file. If the video write
      // fails, the audio write is skipped, and with aviOk false no later frame is written.
      aviOk = avi.WriteVideo(chunk, key, aviError) &&
              avi.WriteAudio(tone.data(), tone.size() * sizeof(std::int16_t), aviError);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The file would be short, so it counts as failed even though each write worked. An earlier AVI
  // error keeps its own text because aviOk is then already false.
  if (aviOk && !codecOk) aviError = "the codec stopped before the last frame";
  aviOk = aviOk && codecOk;
  // Finishes the file even after a failure, so the part file can go.
  std::string closeError;
  // Returns true at once when no file was opened, so the call needs no guard. Its error goes into
  // a separate string so that it cannot replace an earlier and more telling one.
  const bool closed = avi.Close(closeError);
  if (aviOk && !closed) {
    aviOk = false;
    aviError = closeError;
  }

  std::vector<std::uint8_t> decoded;
  if (codecOk) {
    // Only frame 0 is decoded, through a decompressor of its own, with the format block that the
    // compressor used.
    if (DecompressFrame(kKvif, compressor.Format(), first, kWidth, kHeight, decoded, codecError)) {
      // Built again from its frame number instead of being held through the loop.
      const std::vector<std::uint8_t> original = BarsFrameBgr(0);
      results.psnr = Psnr(original.data(), decoded.data(), original.size());
      // Three bytes make a pixel, so the size divided by 3 is the pixel count.
      results.lumaPsnr = LumaPsnrBgr(original.data(), decoded.data(), original.size() / 3);
      // Judged on luma because 4:2:2 halves the colour resolution across, which lowers the RGB
      // figure at the edges of the bars even when the codec works well. A result of 29.5 dB fails,
      // exactly 30 passes.
      if (results.lumaPsnr < kMinPsnr) {
        codecOk = false;
        char text[128];
        std::snprintf(text, sizeof text, "frame 0 came back wrong: luma PSNR %.2f dB is below %.0f dB", results.lumaPsnr,
                      kMinPsnr);
        codecError = text;
      }
    } else {
      codecOk = false;
    }
  }

  StepHeader(2, "Codec KVIF (through the codec host)");
  if (!compressor.Description().empty()) Detail("codec: %s", compressor.Description().c_str());
  if (compressed > 0) {
    // The size as 24-bit pixels: 9,000,000 raw bytes against 900,000 compressed print as 10.0:1.
    // The divisor is not zero here, since Compress rejects empty frames.
    const double raw = static_cast<double>(compressed) * kWidth * kHeight * 3;
    Detail("compressed %d of %d frames of %dx%d colour bars at quality %d: %llu bytes, %.1f:1, %.1f frames/s",
           compressed, options.frames, kWidth, kHeight, options.quality,
           static_cast<unsigned long long>(results.compressedBytes), raw / static_cast<double>(results.compressedBytes),
           seconds > 0 ? compressed / seconds : 0.0);
    Detail("key frames: %d of %d", keyFrames, compressed);
  }
  if (results.psnr >= 0)
    Detail("frame 0 decompressed again: PSNR %.2f dB (luma %.2f dB; RGB includes the 4:2:2 chroma)", results.psnr,
           results.lumaPsnr);
  if (!decoded.empty() && !results.outPath.empty()) {
    // The decoded picture beside the AVI file, for anyone to look at.
    std::filesystem::path picture(results.outPath);
    // The stem drops the extension, so demo.avi gives demo-frame0.bmp in the same directory.
    picture.replace_filename(picture.stem().string() + "-frame0.bmp");
    if (WriteBitmapFile(picture.string(), decoded.data(), kWidth, kHeight))
      Detail("frame 0 as decoded: %s", picture.c_str());
    else
      Detail("frame 0 as decoded could not be written to %s", picture.c_str());
  }
  if (!codecOk) Failure("%s", codecError.c_str());
  results.codecOk = codecOk;

  StepHeader(3, "AVI (WriteAVI, Avrix.WriteAVI.1)");
  std::error_code ec;
  // The file itself takes its name, never a link or another file that took
  // the part name meanwhile.
  if (aviOk && vantor::win::NameFinishedFile(partPath, results.outPath) == vantor::win::FixedNameFile::Finished::kFailed) {
    aviOk = false;
    aviError = "cannot give the file its name " + results.outPath + ": " + std::strerror(errno);
  }
  // Runs on success and failure alike, so no part file stays behind. The overload with an error
  // code keeps a name that is already gone from throwing.
  if (!results.outPath.empty()) std::filesystem::remove(partPath, ec);
  if (aviOk) {
    results.fileSize = std::filesystem::file_size(results.outPath, ec);
    const SegmentCount segments = CountRiffSegments(results.outPath);
    results.segments = segments.segments;
    Detail("file: %s", results.outPath.c_str());
    // The same count serves for video and audio, because each frame wrote one chunk of both and
    // aviOk shows that none was missed.
    Detail("size: %llu bytes, %d RIFF segment%s, %d video frames, %d audio chunks",
           static_cast<unsigned long long>(results.fileSize), segments.segments, segments.segments == 1 ? "" : "s",
           compressed, compressed);
    Detail("audio: PCM %d Hz stereo, %d Hz tone left, %d Hz right", kSampleRate, kToneLeftHz, kToneRightHz);
    if (!segments.wellFormed) {
      aviOk = false;
      aviError = "the file's RIFF segments do not fill it exactly";
    }
    std::string line;
    const ProbeOutcome probe = FfprobeSummary(results.outPath, line);
    Detail("ffprobe: %s", line.c_str());
    // Only an outright rejection fails the step; any other outcome is just printed in the line
    // above.
    if (probe == ProbeOutcome::kFailed) {
      aviOk = false;
      aviError = "ffprobe does not accept the file";
    }
  }
  if (!aviOk) Failure("%s", aviError.c_str());
  results.aviOk = aviOk;
}

}  // namespace vantor::demo
