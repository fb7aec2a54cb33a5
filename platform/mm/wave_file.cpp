#include "platform/mm/wave_file.h"

#include <algorithm>
#include <cstring>

namespace vantor::mm {

namespace {

constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;

std::uint32_t Le32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const BYTE* p) { return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32; }

constexpr std::uint32_t Id(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

// A byte position as a person reads it, past 2^64 too: the end a size claims.
std::string SumInWords(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 v = static_cast<unsigned __int128>(a) + b;
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return text;
}

// A chunk as its id names it ("JUNK" chunk), or "chunk" when the id is no text.
std::string ChunkName(const BYTE* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E || id[i] == '"') return "chunk";
  return "\"" + std::string(reinterpret_cast<const char*>(id), 4) + "\" chunk";
}

// Chunk headers read through a window of the file up to `end`: a form of
// many small chunks costs one read per window, not one per chunk.
class HeaderWindow {
 public:
  HeaderWindow(const WaveReadAt& read, std::uint64_t end) : read_(read), end_(end) {}
  // The 8 bytes at `at` (at + 8 <= end); null when they cannot be read.
  const BYTE* At(std::uint64_t at) {
    if (at < from_ || at - from_ > held_ || held_ - (at - from_) < 8) {
      held_ = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, end_ - at));
      buffer_.resize(kWindowBytes);
      from_ = at;
      if (!read_(at, buffer_.data(), held_)) {
        held_ = 0;
        return nullptr;
      }
    }
    return buffer_.data() + (at - from_);
  }

 private:
  static constexpr std::size_t kWindowBytes = 64 * 1024;
  const WaveReadAt& read_;
  std::uint64_t end_, from_ = 0;
  std::size_t held_ = 0;
  std::vector<BYTE> buffer_;
};

}  // namespace

WAVEFORMATEX WaveLayout::Format() const {
  WAVEFORMATEX f{};
  std::memcpy(&f, format.data(), std::min(format.size(), sizeof f));
  return f;
}

bool ReadWaveLayout(const WaveReadAt& read, std::uint64_t fileSize, WaveLayout& out, std::string& why) {
  out = WaveLayout{};
  why = "not a WAVE file";
  BYTE head[12];
  if (fileSize < sizeof head || !read(0, head, sizeof head) || (Le32(head) != Id("RIFF") && Le32(head) != Id("RF64")) ||
      Le32(head + 8) != Id("WAVE"))
    return false;
  why = "its WAVE headers cannot be read";
  std::uint64_t formSize = Le32(head + 4);
  // An RF64 file keeps the sizes that pass 4 GiB in its first chunk.
  std::uint64_t rf64Data = kUnknownSize;
  if (Le32(head) == Id("RF64")) {
    BYTE ds64[32];
    if (!read(12, ds64, sizeof ds64) || Le32(ds64) != Id("ds64") || Le32(ds64 + 4) < 24) {
      why = "its RF64 headers have no sizes (\"ds64\" chunk)";
      return false;
    }
    if (formSize == kUnknownSize) formSize = Le64(ds64 + 8);
    rf64Data = Le64(ds64 + 16);
  }
  // A writer that cannot seek back (ffmpeg to a pipe) leaves the sizes it
  // could not know as all ones, or as zero: the form and its "data" chunk
  // then run to the file's end. Sizes are compared with what is left of the
  // file, never added to a position: a 64-bit size can wrap any sum.
  const bool streamed = formSize == kUnknownSize || formSize == 0;
  const std::uint64_t formEnd = streamed || formSize > fileSize - 8 ? fileSize : 8 + formSize;
  HeaderWindow headers(read, formEnd);
  bool dataFound = false;
  std::string cutChunk;  // what a chunk that runs past the file's end claims, said if nothing came before it
  for (std::uint64_t pos = 12; pos + 8 <= formEnd && (out.format.empty() || !dataFound);) {
    const BYTE* chunk = headers.At(pos);
    if (!chunk) return false;
    const std::uint32_t id = Le32(chunk);
    std::uint64_t size = Le32(chunk + 4);
    const std::uint64_t at = pos + 8;
    if (id == Id("fmt ") && out.format.empty()) {
      if (size > kMaxWaveFormatBytes) {
        why = "its format (\"fmt \" chunk) of " + std::to_string(size) + " bytes is no sound format";
        return false;
      }
      if (size > fileSize - at) {
        why = "it is cut short inside its WAVE headers";
        return false;
      }
      out.format.assign(std::max<std::size_t>(size, sizeof(WAVEFORMATEX)), 0);
      if (!read(at, out.format.data(), size)) return false;
    } else if (id == Id("data") && !dataFound) {
      dataFound = true;
      out.dataAt = at;
      if (size == kUnknownSize && rf64Data != kUnknownSize) size = rf64Data;
      out.streamed = size == kUnknownSize || (size == 0 && streamed);
      if (out.streamed) {
        out.dataBytes = fileSize - at;
        break;  // nothing after it can be found
      }
      out.dataBytes = size;
    }
    // A chunk that runs past the form ends the walk; one that runs past the
    // file's end, too, hides what would follow it: the file is cut short.
    if (size > formEnd - at) {
      if (size > fileSize - at)
        cutChunk = "it is cut short: the file ends at byte " + std::to_string(fileSize) + ", before the end of its " +
                   ChunkName(chunk) + " at byte " + SumInWords(at, size);
      break;
    }
    pos = at + size + (size & 1);
  }
  // Sound that runs past the file is said first: what it claims hides
  // whatever would follow it.
  if (dataFound && out.dataBytes > fileSize - out.dataAt) {
    why = "it is cut short: the file ends at byte " + std::to_string(fileSize) + ", before the end of its sound at byte " +
          SumInWords(out.dataAt, out.dataBytes);
    return false;
  }
  if (!cutChunk.empty() && (out.format.empty() || !dataFound)) {
    why = cutChunk;
    return false;
  }
  if (out.format.empty()) {
    why = "its WAVE headers have no format (\"fmt \" chunk)";
    return false;
  }
  if (!dataFound) {
    why = "it holds no sound (no \"data\" chunk)";
    return false;
  }
  // Streamed sound ends where the writer stopped: on a whole block.
  const WORD block = out.Format().nBlockAlign;
  if (out.streamed && block > 0) out.dataBytes -= out.dataBytes % block;
  // Nothing to play is refused here, not found out on air.
  if (out.dataBytes == 0) {
    why = "it holds no sound: its \"data\" chunk is empty";
    return false;
  }
  if (out.dataBytes < block) {
    why = "it holds no sound: its \"data\" chunk of " + std::to_string(out.dataBytes) +
          " bytes is less than one sample frame (" + std::to_string(block) + " bytes)";
    return false;
  }
  why.clear();
  return true;
}

}  // namespace vantor::mm
