// The audio of a movie piece: the file's audio chunks the piece covers,
// found at set-up, and their way into the FIFO's audio part through the clip
// audio converter (resampled to the board's format with the clip's volume,
// fades and declick) in units of a sixteenth of the audio buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "VntPlayServer/media/audio_settings.h"
#include "VntPlayServer/media/vnt_play_movie.h"
#include "VntPlayServer/timeline/fifo_player.h"
#include "platform/com/com_ptr.h"

namespace vnt::timeline {

struct AudioChunk {
  std::uint64_t offset = 0;  // in the file, of the first byte taken
  std::uint32_t size = 0;    // bytes taken
  double at = 0;             // when its first sample plays, in seconds from the piece's start
};

class MovieAudio {
 public:
  // The chunks of the source times start / f to (start + piece) / f, f being
  // movieRate / itemRate. A failed lookup leaves no audio (Found() false)
  // and is not an error; a format block under 14 bytes is.
  HRESULT SetUp(IVntPlayMovieData* data, double movieRate, double itemRate, double start, double piece,
                double volume, double fadeIn, double fadeOut, LONG declick);
  bool Found() const { return found_; }
  const std::vector<AudioChunk>& Chunks() const { return chunks_; }

  // Before a fill from frame `first` of `frames`: the FIFO's audio part
  // starts at that frame's time and the converter is opened. S_FALSE when the
  // FIFO has no audio part (nothing is written then).
  HRESULT Open(FifoPlayer& player, LONG first, LONG frames, double timelineRate);
  bool Writing() const { return static_cast<bool>(audio_); }
  // Converts a chunk's bytes and writes them; after the last chunk the
  // converter's rest follows and the audio is closed, so that the board does
  // not wait for samples of the frames after the sound's end.
  HRESULT Write(FifoPlayer& player, BYTE* data, std::uint32_t size);
  // The converter's rest, once (nothing when the last chunk already gave it).
  HRESULT Flush(FifoPlayer& player);
  // The frames from the first that the audio written so far covers.
  LONG FramesWritten(double timelineRate) const;

 private:
  HRESULT WriteOut(FifoPlayer& player, BYTE* out, DWORD bytes);

  bool found_ = false;
  std::vector<AudioChunk> chunks_;
  std::vector<BYTE> format_;
  double factor_ = 1.0;  // movie rate / item rate
  double volume_ = 1.0, fadeIn_ = 0.0, fadeOut_ = 0.0;
  LONG declick_ = 0;
  vantor::com::ComPtr<IVntFifoAudio> audio_;
  vps::ClipAudioConverter converter_;
  DWORD unit_ = 0;
  DWORD outBytesPerSecond_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t sourceBytes_ = 0, sourceTaken_ = 0;  // the chunks' bytes, and those converted
};

}  // namespace vnt::timeline
