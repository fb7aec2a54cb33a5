/*
 * Picks the byte ranges of a movie's audio that a piece covers and feeds them, converted, into the
 * playback FIFO. SetUp does the lookups and leaves the chunk list, the source format and the byte
 * total that Open and Write rely on later. Open prepares the converter for one fill; Write then
 * takes the chunks' bytes in order and counts them against the total, which tells it when to call
 * Flush. The audio interface held from Open to Flush marks that writing is going on: without it
 * Write and Flush do nothing.
 */
#include "VntPlayServer/timeline/movie_audio.h"

#include <algorithm>
#include <cstring>

#include "VntPlayServer/timeline/frame_round.h"
#include "platform/mm/wave.h"

namespace vnt::timeline {

namespace {

constexpr LONG kMinFormatBytes = 14;


}  // namespace

HRESULT MovieAudio::SetUp(IVntPlayMovieData* data, double movieRate, double itemRate, double start, double piece,
                          double volume, double fadeIn, double fadeOut, LONG declick) {
  found_ = false;
  chunks_.clear();
  // The comparisons are negated so that a rate that is not a number is refused as well.
  if (!data || !(movieRate > 0) || !(itemRate > 0)) return E_INVALIDARG;
  factor_ = movieRate / itemRate;
  volume_ = volume;
  fadeIn_ = fadeIn;
  fadeOut_ = fadeOut;
  declick_ = declick;
  LONG firstChunk = 0, lastChunk = 0;
  ULONG firstOffset = 0, lastOffset = 0;
  // Output times are divided by the factor to get source times: a 25 fps movie played at 50 has
  // the factor 0.5, so a piece starting at 10 s begins 20 s into the source.
  if (FAILED(data->GetAudioPosition(start / factor_, &firstChunk, &firstOffset)) ||
      FAILED(data->GetAudioPosition((start + piece) / factor_, &lastChunk, &lastOffset)) || firstChunk < 0 ||
      lastChunk < firstChunk)
    return S_OK;
  try {
    for (LONG c = firstChunk; c <= lastChunk; ++c) {
      ULONG size = 0, low = 0;
      LONG high = 0;
      if (FAILED(data->GetAudioChunkPosition(c, &size, &low, &high))) size = 0;
      AudioChunk chunk{(static_cast<std::uint64_t>(static_cast<ULONG>(high)) << 32) | low, size};
      // The end is cut before the start, which also works when one chunk is both first and last:
      // 1000 bytes with offsets 200 and 700 become 700, then 500 bytes from 200 on.
      if (c == lastChunk) chunk.size = std::min<ULONG>(size, lastOffset);
      if (c == firstChunk) {
        const ULONG skip = std::min<ULONG>(firstOffset, chunk.size);
        chunk.offset += skip;
        chunk.size -= skip;
      }
      chunks_.push_back(chunk);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  while (!chunks_.empty() && chunks_.back().size == 0) chunks_.pop_back();
  LONG formatSize = 0;
  data->GetAudioFormatSize(&formatSize);
  if (formatSize < kMinFormatBytes) return E_UNEXPECTED;
  // Zero-filled up to a whole WAVEFORMATEX, so the copies below stay inside the buffer and fields
  // a shorter format lacks read as 0.
  format_.assign(static_cast<std::size_t>(std::max<LONG>(formatSize, sizeof(WAVEFORMATEX))), 0);
  if (HRESULT hr = data->GetAudioFormat(format_.data(), formatSize); FAILED(hr)) return hr;
  WAVEFORMATEX source{};
  std::memcpy(&source, format_.data(), sizeof source);
  // Each chunk's time on the output: the source's bytes before it, stretched by the rate factor.
  const double bytesPerSecond = static_cast<double>(source.nSamplesPerSec) * source.nBlockAlign;
  sourceBytes_ = 0;
  for (AudioChunk& chunk : chunks_) {
    chunk.at = bytesPerSecond > 0 ? static_cast<double>(sourceBytes_) / bytesPerSecond * factor_ : 0.0;
    sourceBytes_ += chunk.size;
  }
  found_ = true;
  return S_OK;
}

HRESULT MovieAudio::Open(FifoPlayer& player, LONG first, LONG frames, double timelineRate) {
  audio_.Reset();
  written_ = 0;
  sourceTaken_ = 0;
  if (!found_ || player.AudioBufferSize() <= 0) return S_FALSE;
  vantor::com::ComPtr<IVntFifoAudio> audio;
  if (FAILED(player.Fifo()->QueryInterface(IID_IVntFifoAudio, audio.OutVoid())) || !audio) return S_FALSE;
  if (HRESULT hr = audio->SetStartTime(first / timelineRate); FAILED(hr)) return hr;
  LONG rate = 0, channels = 0, bits = 0;
  if (HRESULT hr = audio->GetFormat(&rate, &channels, &bits); FAILED(hr)) return hr;
  WAVEFORMATEX source{};
  std::memcpy(&source, format_.data(), sizeof source);
  const DWORD outRate = static_cast<DWORD>(rate * factor_ + 0.499);
  const DWORD block = source.nBlockAlign ? source.nBlockAlign : 1;
  std::uint64_t total = 0;
  for (const AudioChunk& c : chunks_) total += c.size;
  std::uint64_t bytes =
      static_cast<std::uint64_t>(static_cast<double>(source.nSamplesPerSec) * frames / timelineRate + 0.499) * block;
  // Capped at the bytes the chunks hold, in whole sample blocks: 1003 bytes with blocks of 4 count
  // as 1000.
  bytes = std::min(bytes, total / block * block);
  if (HRESULT hr = converter_.Init(static_cast<DWORD>(bytes), &source, outRate, static_cast<WORD>(channels),
                                   static_cast<WORD>(bits), volume_, fadeIn_, fadeOut_, declick_);
      FAILED(hr))
    return hr;
  const DWORD sample = static_cast<DWORD>(channels * bits / 8);
  if (!sample) return E_UNEXPECTED;
  // Rounded down to whole samples, but at least one: a buffer of 100000 bytes with 4-byte samples
  // gives 6248.
  unit_ = std::max<DWORD>(static_cast<DWORD>(player.AudioBufferSize()) / 16 / sample * sample, sample);
  outBytesPerSecond_ = outRate * sample;
  // Set after the steps that can fail, so a failed Open leaves Writing() false.
  audio_ = audio;
  player.SetAudioOpen(true);  // the board's clock waits for each frame's samples until the flush
  return S_OK;
}

HRESULT MovieAudio::WriteOut(FifoPlayer& player, BYTE* out, DWORD bytes) {
  for (DWORD done = 0; done < bytes;) {
    const DWORD n = std::min(unit_, bytes - done);
    if (HRESULT hr = player.WaitAudioRoom(audio_.Get(), static_cast<LONG>(n)); hr != S_OK) return hr;
    if (HRESULT hr = audio_->Write(static_cast<LONG>(n), out + done); FAILED(hr)) return hr;
    done += n;
    written_ += n;
  }
  return S_OK;
}

HRESULT MovieAudio::Write(FifoPlayer& player, BYTE* data, std::uint32_t size) {
  if (!audio_) return S_OK;
  BYTE* out = nullptr;
  DWORD bytes = 0;
  if (HRESULT hr = converter_.Convert(data, size, &out, &bytes); FAILED(hr)) return hr;
  if (HRESULT hr = WriteOut(player, out, bytes); hr != S_OK) return hr;
  // Bytes are counted, not calls, so a caller may hand over a chunk in several parts.
  sourceTaken_ += size;
  return sourceTaken_ >= sourceBytes_ ? Flush(player) : S_OK;
}

HRESULT MovieAudio::Flush(FifoPlayer& player) {
  if (!audio_) return S_OK;
  BYTE* out = nullptr;
  DWORD bytes = 0;
  if (HRESULT hr = converter_.Flush(&out, &bytes); FAILED(hr)) return hr;
  // The result is kept until the audio is closed, so a stopped write still releases the converter
  // and the board's wait.
  const HRESULT hr = WriteOut(player, out, bytes);
  converter_.Release();
  audio_.Reset();
  player.SetAudioOpen(false);  // the piece's last samples are written: the frames after them have none
  return hr;
}

LONG MovieAudio::FramesWritten(double timelineRate) const {
  if (!outBytesPerSecond_) return 0;
  return RoundSaturated(static_cast<double>(written_) / outBytesPerSecond_ * timelineRate);
}

}  // namespace vnt::timeline
