// Where a WAVE file keeps its format and its sound: the one chunk walk that
// every reader of WAVE files uses (the play server's movie, the play-out's
// length probe), so that a file one of them takes the other takes too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/mm/wave.h"

namespace vantor::mm {

struct WaveLayout {
  std::vector<BYTE> format;  // the whole "fmt " chunk, zero-filled to at least 18 bytes
  std::uint64_t dataAt = 0;  // the sound's first byte in the file
  std::uint64_t dataBytes = 0;
  // The writer could not know the sizes (it wrote to a pipe): the sound runs
  // to the file's end and is cut to whole blocks.
  bool streamed = false;
  WAVEFORMATEX Format() const;
};

// A "fmt " chunk larger than this is no format a reader plays.
inline constexpr std::uint32_t kMaxWaveFormatBytes = 4096;

// Reads n bytes at a file position: true only when all arrived.
using WaveReadAt = std::function<bool(std::uint64_t at, void* to, std::size_t n)>;

// Walks a RIFF (or RF64) "WAVE" form of a file of `fileSize` bytes: "fmt "
// and "data" in either order, any other chunk ("bext", "JUNK", "LIST", ...)
// before, between or after them passed over, odd sizes followed by their pad
// byte. Sizes left all ones (or zero) by a writer that could not seek back
// run to the file's end; an RF64 file's sizes come from its "ds64" chunk,
// any 64-bit value checked against the file without wrapping. Chunk headers
// are read a window at a time, so a file of many small chunks costs a read
// per 64 KiB, and the walk ends at the file's end. False with `why` in words
// ("it holds no sound (no "data" chunk)", "it is cut short: ...", "it holds
// no sound: its "data" chunk is empty") when the file is no WAVE file, does
// not hold what its headers say or holds no whole sample frame.
bool ReadWaveLayout(const WaveReadAt& read, std::uint64_t fileSize, WaveLayout& out, std::string& why);

}  // namespace vantor::mm
