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
  if (!read(0, head, sizeof head) || (Le32(head) != Id("RIFF") && Le32(head) != Id("RF64")) ||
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
  // then run to the file's end.
  const bool streamed = formSize == kUnknownSize || formSize == 0;
  const std::uint64_t formEnd = streamed ? fileSize : std::min(fileSize, 8 + formSize);
  bool dataFound = false;
  for (std::uint64_t pos = 12; pos + 8 <= formEnd && (out.format.empty() || !dataFound);) {
    BYTE chunk[8];
    if (!read(pos, chunk, 8)) return false;
    const std::uint32_t id = Le32(chunk);
    std::uint64_t size = Le32(chunk + 4);
    const std::uint64_t at = pos + 8;
    if (id == Id("fmt ") && out.format.empty()) {
      if (size > kMaxWaveFormatBytes) {
        why = "its format (\"fmt \" chunk) of " + std::to_string(size) + " bytes is no sound format";
        return false;
      }
      if (at + size > fileSize) {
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
        out.dataBytes = fileSize - std::min(at, fileSize);
        break;  // nothing after it can be found
      }
      out.dataBytes = size;
    }
    pos = at + size + (size & 1);
  }
  if (out.format.empty()) {
    why = "its WAVE headers have no format (\"fmt \" chunk)";
    return false;
  }
  if (!dataFound) {
    why = "it holds no sound (no \"data\" chunk)";
    return false;
  }
  if (out.dataAt + out.dataBytes > fileSize) {
    why = "it is cut short: the file ends at byte " + std::to_string(fileSize) + ", before the end of its sound at byte " +
          std::to_string(out.dataAt + out.dataBytes);
    return false;
  }
  // Streamed sound ends where the writer stopped: on a whole block.
  if (const WORD block = out.Format().nBlockAlign; out.streamed && block > 0) out.dataBytes -= out.dataBytes % block;
  why.clear();
  return true;
}

}  // namespace vantor::mm
