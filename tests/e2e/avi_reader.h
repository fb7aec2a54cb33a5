// A small reader of the AVI files the demo writes: the stream headers and
// formats, and every data chunk of every RIFF segment in file order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The data leaves out the 8-byte chunk header and the pad byte. In the id, the digits are the
// stream number, "dc" is video and "wb" audio.
struct AviChunk {
  std::string id;  // "00dc", "01wb"
  std::vector<std::uint8_t> data;
};

// Whatever was read before a problem stays in the other fields, so check the problem first.
struct AviContents {
  std::string problem;  // empty when the file read cleanly
  std::vector<std::string> segments;  // "AVI ", "AVIX", ...
  std::vector<std::vector<std::uint8_t>> strh, strf;  // one per stream
  std::vector<AviChunk> chunks;  // from the "movi" lists
  std::size_t idx1Entries = 0;
};

// Little-endian; a read past the end gives 0. The top byte is cast before its shift, since a byte
// of 0x80 or more would not fit a signed int.
inline std::uint32_t Le32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t Le16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

namespace detail {
// Walks the chunks in [pos, end), both offsets into the whole file, and calls itself for nested
// lists. The end must not exceed the file size, which ReadAvi checks first.
inline void WalkList(const std::vector<std::uint8_t>& f, std::size_t pos, std::size_t end, const std::string& type,
                     AviContents& out) {
  while (pos + 8 <= end) {
    const std::string id(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos) + 4);
    const std::size_t size = Le32At(f, pos + 4);
    if (pos + 8 + size > end) {
      out.problem = "chunk " + id + " runs past its list";
      return;
    }
    // A list's size includes its 4-byte type, so its children start at pos + 12. Chunks in a list
    // nested inside "movi" see that inner type and are not collected.
    if (id == "LIST" && size >= 4) {
      const std::string listType(f.begin() + static_cast<long>(pos) + 8, f.begin() + static_cast<long>(pos) + 12);
      WalkList(f, pos + 12, pos + 8 + size, listType, out);
    } else {
      std::vector<std::uint8_t> data(f.begin() + static_cast<long>(pos) + 8,
                                     f.begin() + static_cast<long>(pos + 8 + size));
      if (type == "strl" && id == "strh") out.strh.push_back(std::move(data));
      else if (type == "strl" && id == "strf") out.strf.push_back(std::move(data));
      else if (type == "movi" && (id.ends_with("dc") || id.ends_with("wb"))) out.chunks.push_back({id, std::move(data)});
      else if (id == "idx1") out.idx1Entries = size / 16;
    }
    // Chunks are padded to even length and the size leaves the pad out: size 5 moves on by 14
    // bytes.
    pos += 8 + size + (size & 1);
  }
}
}  // namespace detail

inline AviContents ReadAvi(const std::vector<std::uint8_t>& f) {
  AviContents out;
  std::size_t pos = 0;
  while (pos + 12 <= f.size()) {
    if (std::string(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos) + 4) != "RIFF") {
      out.problem = "no RIFF form at " + std::to_string(pos);
      return out;
    }
    const std::size_t size = Le32At(f, pos + 4);
    // This check is what makes the range given to WalkList valid.
    if (pos + 8 + size > f.size()) {
      out.problem = "RIFF form past the end of the file";
      return out;
    }
    out.segments.emplace_back(f.begin() + static_cast<long>(pos) + 8, f.begin() + static_cast<long>(pos) + 12);
    detail::WalkList(f, pos + 12, pos + 8 + size, out.segments.back(), out);
    pos += 8 + size + (size & 1);
  }
  // Fewer than 12 leftover bytes end the loop unread and are reported here, unless an earlier
  // problem already stands.
  if (pos != f.size() && out.problem.empty()) out.problem = "bytes after the last RIFF form";
  return out;
}

// Where the video frames' data lie in the file: (offset, bytes) of each
// "00dc" chunk of the first "movi" list, in file order.
inline std::vector<std::pair<std::size_t, std::size_t>> VideoFrames(const std::vector<std::uint8_t>& avi) {
  std::vector<std::pair<std::size_t, std::size_t>> frames;
  const char movi[] = {'m', 'o', 'v', 'i'};
  // Finds the first "movi" bytes by plain search, without parsing the lists before them.
  auto at = std::search(avi.begin(), avi.end(), movi, movi + 4);
  if (at == avi.end() || at - avi.begin() < 4) return frames;
  const std::size_t list = static_cast<std::size_t>(at - avi.begin());
  // The list size sits just before the type and counts from it, hence list - 4. The end is cut to
  // the file's length.
  const std::size_t end = std::min<std::size_t>(avi.size(), list + Le32At(avi, list - 4));
  for (std::size_t pos = list + 4; pos + 8 <= end;) {
    const std::size_t size = Le32At(avi, pos + 4);
    if (std::equal(avi.begin() + static_cast<long>(pos), avi.begin() + static_cast<long>(pos) + 4, "00dc"))
      frames.emplace_back(pos + 8, size);
    pos += 8 + size + (size & 1);
  }
  return frames;
}

}  // namespace e2e
