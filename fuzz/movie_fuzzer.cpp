// AVI and WAVE files opened by the play server's movie class: indexing, the
// audio format, and a frame read at the start, the middle and the end.
// Seeds are ffmpeg's AVI (M-JPEG, DV, uncompressed with PCM) and WAVE files.
#include <cstdint>
#include <vector>

#include "VntPlayServer/media/movie_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantor::fuzz::UsePrivateRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = vantor::fuzz::WriteScratch(".avi", data, size);
  vps::MovieFile movie;
  if (FAILED(movie.OpenFile(path))) return 0;
  LONG formatSize = 0;
  if (SUCCEEDED(movie.GetAudioFormatSize(&formatSize)) && formatSize > 0 && formatSize < (1 << 20)) {
    std::vector<BYTE> format(static_cast<std::size_t>(formatSize));
    movie.GetAudioFormat(format.data(), formatSize);
  }
  LONG chunk = 0;
  ULONG offset = 0;
  movie.GetAudioPosition(0.0, &chunk, &offset);
  if (movie.HasVideoIndex() && movie.FrameRate() > 0) {
    for (double t : {0.0, movie.VideoDuration() / 2, movie.VideoDuration()}) {
      std::vector<BYTE> frame, picture;
      if (SUCCEEDED(movie.ReadFrame(t, &frame))) movie.UncompressedFrameToPicture(frame, &picture);
    }
  }
  return 0;
}
