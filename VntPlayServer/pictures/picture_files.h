// Reading and writing the picture files: whole-file helpers that answer the
// play server's file HRESULTs, the ".422" header, and the headers of the BMP
// and Targa files the pictures write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/win/types.h"

namespace vnt::pictures {

// File problems as results.
inline constexpr HRESULT kWrongForm = static_cast<HRESULT>(0x8007000B);  // file or data of the wrong form
inline constexpr HRESULT kShortRead = static_cast<HRESULT>(0x8007001E);
inline constexpr HRESULT kWriteFault = static_cast<HRESULT>(0x8007001D);

// An open file for reading; results: S_OK, kShortRead, or the system error.
class InFile {
 public:
  InFile() = default;
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  HRESULT Open(const std::string& path);
  HRESULT Read(void* buffer, std::size_t size);
  HRESULT Seek(std::uint64_t offset);
  // The bytes left from the current position.
  std::uint64_t Remaining() const;

 private:
  HANDLE handle_ = nullptr;
};

// Writes the chunks as the whole file: under a temporary name beside it, then
// renamed over it, so a failed write leaves any old file as it was. A file
// that cannot be made gives the system error, a failed write kWriteFault.
struct Chunk {
  const void* data;
  std::size_t size;
};
HRESULT WriteWholeFile(const std::string& path, std::initializer_list<Chunk> chunks);

// The name with ".ext" appended when it holds no "." anywhere.
std::string WithExtension(const std::string& name, bool check, const char* ext);

// ".422" picture file header.
enum class NativeKind { kYCrCb, kYCrCbAlpha, kAlpha };
struct YCrCbImageFile {
  NativeKind kind;
  int width;
  int height;
  std::uint32_t dataSize;
};
inline constexpr std::size_t kNativeHeaderSize = 32;
// True when the 32 bytes begin with one of the three magics.
bool HasNativeMagic(const std::uint8_t* header);
// Checks the header: magic, format word, bits for the magic, width a multiple
// of 4 (or only even, for title images), even height, and the data size.
HRESULT ParseNativeHeader(const std::uint8_t* header, bool evenWidthOnly, YCrCbImageFile& out);
std::vector<std::uint8_t> NativeHeaderBytes(NativeKind kind, int width, int height);
// A failed ".422" read: leaves the reason for the caller (error info of
// `iid`, from `source`) when it is the file's own fault, and returns hr.
HRESULT NativeReadFailure(REFIID iid, const char* source, HRESULT hr);

// A 54-byte BMP header (file and info header).
std::vector<std::uint8_t> BmpHeader(int width, int height, int bits, std::uint32_t imageSize,
                                    std::uint32_t compression = 0);
// An 18-byte Targa header: uncompressed, 32 bits, 8 alpha bits, bottom-left origin.
std::vector<std::uint8_t> TargaHeader(int width, int height);

// Little-endian fields.
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace vnt::pictures
